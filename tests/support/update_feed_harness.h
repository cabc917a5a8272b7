#pragma once

// What a self-update test needs around the controller: the feed server, a staging folder, an
// installer that records instead of running anything, a fixed clock and a counted exit.

#include "platform/clock.h"
#include "platform/installer.h"
#include "support/update_feed_server.h"
#include "update/update_controller.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace pewmark::testing {

class RecordingInstaller final : public Installer {
public:
    InstallLaunch launch(const QString& program, const QStringList& arguments) override {
        ++launches;
        this->program = program;
        this->arguments = arguments;
        return {started, started ? QString() : QStringLiteral("refused by the test")};
    }
    int launches = 0;
    bool started = true;
    QString program;
    QStringList arguments;
};

class UpdateFeedHarness {
public:
    // A certificate and key serve the feed over HTTPS.
    explicit UpdateFeedHarness(const std::string& certificateFile = {}, const std::string& keyFile = {})
        : server(certificateFile, keyFile) {}

    // A controller for the feed's /app-archive.json that checks only when told to and never quits.
    std::unique_ptr<UpdateController> makeController(const QString& platform = QStringLiteral("windows"),
                                                     const QString& version = QStringLiteral("1.0.0"),
                                                     qint64 build = 40) {
        return makeControllerAt(server.url("/app-archive.json"), platform, version, build);
    }

    // The same for an index elsewhere.
    std::unique_ptr<UpdateController> makeControllerAt(const QUrl& indexUrl,
                                                       const QString& platform = QStringLiteral("windows"),
                                                       const QString& version = QStringLiteral("1.0.0"),
                                                       qint64 build = 40) {
        UpdateControllerOptions options;
        options.platformName = platform;
        options.osVersion = QStringLiteral("10.0.19045");
        options.stagingDirectory = staging.filePath(QStringLiteral("updates"));
        options.installer = handOff ? handOff : &installer;
        options.applicationDirectory = applicationDirectory;
        options.clock = &clock;
        options.checkOnStart = false;
        options.exitApplication = [this] { ++exits; };
        options.requestTimeoutMs = 5000;
        options.trustedPublicKeys = trustedPublicKeys;
        return std::make_unique<UpdateController>(indexUrl, version, build, options);
    }

    UpdateFeedServer server;
    QTemporaryDir staging;
    RecordingInstaller installer;
    // Set before making a controller: another hand-off (null: `installer`) and the folder a zip
    // release replaces (empty: the test binary's).
    Installer* handOff = nullptr;
    QString applicationDirectory;
    ManualClock clock{DateTime::utc(2025, 6, 1, 12, 0)};
    // What the site's settings trust; empty: releases are not signature-checked.
    QList<TrustedPublicKey> trustedPublicKeys;
    int exits = 0;
};

} // namespace pewmark::testing
