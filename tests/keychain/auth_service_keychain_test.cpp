/*
 * Drives a login through AuthService backed by the platform keychain and checks what outlives it.
 * A first service stores the scripted reply and goes away, then a second one over the same service
 * name restores the user from the entries alone. A logout must then erase the session keys while
 * the saved login stays.
 */
#include "platform/keychain_secure_store.h"
#include "portal/auth_service.h"
#include "support/await_task.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace pewmark;
using pewmark::test::await;
using pewmark::test::ScriptedServer;

TEST(AuthServiceKeychain, AStoredSessionIsFoundAgainByANewServiceAndSignOutClearsIt) {
    // Both stores below must be given this same string, since it is the one link between them.
    const QString serviceName =
        QStringLiteral("Pewmark Scanner test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ScriptedServer server;
    server.respondWith(200, R"({"access":"acc-1","refresh":"ref-1","user_type":"region_admin","username":"north",
        "region_id":4,"region_name":"北區 North"})");
    {
        // The inner scope destroys this service and its store before the restart, so nothing held
        // in memory can carry the session over.
        AuthService auth(std::make_shared<KeychainSecureStore>(serviceName), server.baseUrl());
        await(auth.login(QStringLiteral("north"), QStringLiteral("pw 密碼")));
    }

    auto store = std::make_shared<KeychainSecureStore>(serviceName);
    AuthService restarted(store, server.baseUrl());
    EXPECT_EQ(await(restarted.resolveStartupSession(false)), StartupSession::acceptedOffline);
    ASSERT_TRUE(restarted.currentUser().has_value());
    EXPECT_EQ(restarted.currentUser()->username(), QStringLiteral("north"));
    EXPECT_EQ(restarted.currentUser()->accessToken(), QStringLiteral("acc-1"));
    EXPECT_EQ(restarted.currentUser()->regionId(), 4);
    EXPECT_EQ(restarted.currentUser()->regionName(), QStringLiteral("北區 North"));
    // The scripted reply has no congregation field, so the restored user must report none, not 0.
    EXPECT_EQ(restarted.currentUser()->congregationId(), std::nullopt);
    const SavedCredentials saved = await(restarted.getSavedCredentials());
    EXPECT_EQ(saved.username, QStringLiteral("north"));
    EXPECT_EQ(saved.password, QStringLiteral("pw 密碼"));

    await(restarted.logout());
    EXPECT_FALSE(restarted.currentUser().has_value());
    for (const char* key :
         {"access_token", "refresh_token", "username", "user_type", "assigned_region_id", "assigned_region_name"}) {
        EXPECT_EQ(await(store->read(QString::fromLatin1(key))), std::nullopt) << key;
    }
    EXPECT_EQ(await(store->read(QStringLiteral("saved_username"))), QStringLiteral("north"));
    // Logout keeps the saved login, so the test removes it itself to leave nothing behind in the
    // keychain.
    await(store->remove(QStringLiteral("saved_username")));
    await(store->remove(QStringLiteral("saved_password")));
}
