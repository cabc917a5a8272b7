#include "platform/in_memory_secure_store.h"
#include "platform/keychain_secure_store.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace pewmark;
using pewmark::test::await;

TEST(InMemorySecureStore, ReadsWritesAndRemovesMissingKeysQuietly) {
    InMemorySecureStore store;
    EXPECT_EQ(await(store.read(QStringLiteral("access_token"))), std::nullopt);
    await(store.write(QStringLiteral("access_token"), QStringLiteral("a")));
    EXPECT_EQ(await(store.read(QStringLiteral("access_token"))), QStringLiteral("a"));
    await(store.remove(QStringLiteral("access_token")));
    await(store.remove(QStringLiteral("access_token")));
    EXPECT_EQ(await(store.read(QStringLiteral("access_token"))), std::nullopt);
}

TEST(InMemorySecureStore, FailsExactlyTheNextMatchingCall) {
    InMemorySecureStore store;
    store.set(QStringLiteral("username"), QStringLiteral("usher"));
    store.failNextCall(SecureStoreException(QStringLiteral("locked"), -34018), QStringLiteral("username"));

    await(store.write(QStringLiteral("other"), QStringLiteral("x"))); // another key: unaffected
    try {
        await(store.remove(QStringLiteral("username")));
        FAIL() << "expected the armed failure";
    } catch (const SecureStoreException& e) {
        EXPECT_EQ(e.platformCode(), -34018);
        EXPECT_EQ(e.toString(), QStringLiteral("SecureStoreException: locked"));
    }
    EXPECT_EQ(store.values().value(QStringLiteral("username")), QStringLiteral("usher"))
        << "a failed call changes nothing";
    await(store.remove(QStringLiteral("username")));
    EXPECT_FALSE(store.values().contains(QStringLiteral("username")));
}

TEST(KeychainSecureStore, FindsTheBackendsErrorNumber) {
    const struct {
        const char* text;
        std::optional<int> code;
    } cases[] = {
        {"A required entitlement isn't present. (OSStatus -34018)", -34018},
        {"Could not delete: -25300", -25300},
        {"No keychain service available", std::nullopt},
        {"Entry 42 is not here", std::nullopt},
        {"version 1.-2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeychainSecureStore::platformCodeFrom(QString::fromUtf8(c.text)), c.code) << c.text;
    }
}
