/*
 * Exercises KeychainSecureStore against the real keychain: plain reads and writes, separation by
 * key and service, and the move of entries from the bare key name to the combined one. Each test
 * builds its stores on fresh service names, and several store objects over one name show what is
 * kept in the keychain and not in the object.
 */
#include "platform/keychain_secure_store.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace pewmark;
using pewmark::test::await;

namespace {
// A service name of its own per run keeps runs apart even on a shared keyring.
QString freshServiceName() {
    return QStringLiteral("Pewmark Scanner test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

TEST(KeychainSecureStore, WritesReadsOverwritesAndDeletes) {
    KeychainSecureStore store(freshServiceName());
    const QString key = QStringLiteral("access_token");

    // A key that was never written reads as nullopt and does not throw.
    EXPECT_EQ(await(store.read(key)), std::nullopt);
    await(store.write(key, QStringLiteral("first")));
    EXPECT_EQ(await(store.read(key)), QStringLiteral("first"));
    // The non-ASCII value also checks that text survives the trip through the keychain's encoding.
    await(store.write(key, QStringLiteral("second — 第二")));
    EXPECT_EQ(await(store.read(key)), QStringLiteral("second — 第二"));

    await(store.remove(key));
    EXPECT_EQ(await(store.read(key)), std::nullopt);
    EXPECT_NO_THROW(await(store.remove(key))) << "deleting a missing key succeeds";
}

TEST(KeychainSecureStore, KeysAndServicesAreKeptApart) {
    const QString service = freshServiceName();
    KeychainSecureStore store(service);
    KeychainSecureStore other(freshServiceName());
    await(store.write(QStringLiteral("username"), QStringLiteral("usher")));
    await(store.write(QStringLiteral("user_type"), QStringLiteral("church_admin")));

    EXPECT_EQ(await(store.read(QStringLiteral("username"))), QStringLiteral("usher"));
    EXPECT_EQ(await(store.read(QStringLiteral("user_type"))), QStringLiteral("church_admin"));
    EXPECT_EQ(await(other.read(QStringLiteral("username"))), std::nullopt);
    // The temporary store lives until the end of the full expression, so it outlasts the awaited
    // read.
    EXPECT_EQ(await(KeychainSecureStore(service).read(QStringLiteral("username"))), QStringLiteral("usher"))
        << "a new store object finds what an earlier one wrote";
}

TEST(KeychainSecureStore, AnEntryAnEarlierVersionLeftUnderTheBareKeyIsMovedOnFirstRead) {
    using Naming = KeychainSecureStore::EntryNaming;
    const QString service = freshServiceName();
    // The bare name is unique too: on Windows it is shared by every program of the user.
    const QString key = QStringLiteral("access_token ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Naming::key files the value under the key alone, which sets up the old layout.
    KeychainSecureStore earlier(service, Naming::key);
    await(earlier.write(key, QStringLiteral("old session")));

    KeychainSecureStore store(service, Naming::serviceAndKey);
    EXPECT_EQ(await(store.read(key)), QStringLiteral("old session"));
    EXPECT_EQ(await(earlier.read(key)), std::nullopt) << "the bare entry is gone once moved";
    // A bare-key store given "service/key" as its key reaches the entry the newer naming uses:
    // service S and key k meet at "S/k".
    EXPECT_EQ(await(earlier.read(service + QLatin1Char('/') + key)), QStringLiteral("old session"));
    EXPECT_EQ(await(KeychainSecureStore(service, Naming::serviceAndKey).read(key)), QStringLiteral("old session"));

    // A bare entry left beside a newer one goes with it, so a removed session never comes back.
    await(earlier.write(key, QStringLiteral("stale")));
    // Removing just the combined entry would not be enough: the next read would find "stale" under
    // the bare key and move it over.
    await(store.remove(key));
    EXPECT_EQ(await(store.read(key)), std::nullopt);
    EXPECT_EQ(await(earlier.read(key)), std::nullopt);
}
