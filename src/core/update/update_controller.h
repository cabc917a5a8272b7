#pragma once

#include "platform/ed25519.h"
#include "platform/http_client.h"
#include "platform/installer.h"
#include "update/release_choice.h"
#include "update/release_descriptor.h"
#include "update/release_index.h"
#include "update/update_report.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>

namespace pewmark {

class Clock;

enum class UpdateState {
    Idle, // nothing checked yet, or a quiet check at start failed
    Checking,
    NoUpdate, // "No update is available.", or the offer was skipped
    UpdateAvailable,
    Downloading,
    ReadyToInstall,
    FreshInstallRequired,
    BlockedBySupportPolicy,
    Failed,
};

// What the chosen release offers the user; read by the prompt.
struct UpdateOffer {
    QString appName;
    QString version;
    std::optional<qint64> buildNumber;
    QString channel;
    bool mandatory = false;
    qint64 downloadLength = 0;
    bool supportPolicyApplies = false;
    QString minimumSupportedVersion;
    QDateTime enforcedAfter; // UTC
    QString freshInstallMessage;
    QString freshInstallUrl;
};

// The running system's version ("10.0.22631" on Windows), compared with a release's minimumOS.
QString runningOsVersion();

struct UpdateControllerOptions {
    // The system whose releases are offered; tests pass "windows" to exercise the installer path.
    QString platformName = runningPlatformName();
    QString osVersion = runningOsVersion();
    // Where downloads are kept until they are installed; empty means the app's local data folder.
    QString stagingDirectory;
    // The folder a zip release is unpacked over; empty means the running executable's.
    QString applicationDirectory;
    Installer* installer = nullptr;        // null: the system's
    const Clock* clock = nullptr;          // null: the system clock
    bool checkOnStart = true;              // start the quiet check as soon as the event loop runs
    std::function<void()> exitApplication; // null: quit the application
    int requestTimeoutMs = 30'000;
    // The keys a release must be signed with; empty: releases are checked by length and SHA-256 only.
    QList<TrustedPublicKey> trustedPublicKeys;
    // The "packageId" this app's releases are published under: a signed release for any other app is
    // refused, whoever signed it.
    QString appId = QStringLiteral("org.pewmark.scanner");
};

// The self-update component: checks the release feed, decides what to offer, downloads and
// verifies the release and hands it to the installer. Views observe `changed()`.
class UpdateController : public QObject {
    Q_OBJECT

public:
    UpdateController(const QUrl& indexUrl, const QString& runningVersion = QStringLiteral(PEWMARK_VERSION),
                     qint64 runningBuildNumber = PEWMARK_BUILD_NUMBER, UpdateControllerOptions options = {},
                     QObject* parent = nullptr);
    ~UpdateController() override;

    UpdateState state() const { return m_state; }
    const UpdateOffer& offer() const { return m_offer; }
    // A prompt over this state may not be dismissed: the update is mandatory or the version blocked.
    bool isMandatory() const;
    qint64 receivedBytes() const { return m_receivedBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    // The last check's outcome in words: "No update is available." or why it failed.
    const QString& lastMessage() const { return m_lastMessage; }
    // "Download failed.", "Install failed." or why the check failed; empty unless something failed.
    const QString& failure() const { return m_failure; }
    const QString& stagedFile() const { return m_stagedFile; }
    const QString& platformName() const { return m_options.platformName; }
    UpdateReport report() const;
    // False when the site trusts no release key, so that diagnostics can say releases are not signature-checked.
    bool checksSignatures() const { return !m_options.trustedPublicKeys.isEmpty(); }

    // Checks the feed. A quiet check (the one at start) that fails leaves the state idle.
    QCoro::Task<void> check(bool quiet);
    // The prompt's "Check again" and "Try again": a check whose failure is shown.
    void checkAgain();
    // Holds the offered version back for the rest of this run (never for a mandatory update).
    void skipVersion();
    QCoro::Task<void> download();
    void startDownload();
    // Hands the verified release to the installer and ends the application; false when it failed.
    bool install();

Q_SIGNALS:
    void changed();

private:
    struct ReleaseSource {
        QUrl artifactUrl;
        QByteArray signingKey; // raw, when releases are signature-checked
        QByteArray signature;
    };
    // What the release must be signed with, once its signed manifest is checked against the
    // descriptor (before any of its fields is believed): throws UpdateException for a signature no
    // trusted key can check, a manifest that does not match, another app's release, or a signed build
    // not newer than the running one. Empty without trusted keys.
    ReleaseSource signedSource(const ReleaseDescriptor& descriptor) const;
    // Adds where the release downloads from; throws for a plain-http download elsewhere.
    ReleaseSource sourceOf(const ReleaseDescriptor& descriptor, const QUrl& descriptorUrl, ReleaseSource source) const;
    QCoro::Task<QByteArray> fetch(const QUrl& url, const QString& what);
    QCoro::Task<void> runCheck(bool quiet);
    void decide(const ReleaseIndex& index, const ReleaseIndexItem& item, const ReleaseDescriptor& descriptor,
                const ReleaseSource& source);
    bool meetsRequirements(const ReleaseDescriptor& descriptor) const;
    // Whether a file holds exactly the bytes the site's key signed; always true without trusted keys.
    bool matchesSignature(const QString& path) const;
    void quitApplication();
    void setState(UpdateState state);
    void fail(const QString& failure, const QString& detail);
    void note(const QString& entry);
    QString stagingDirectory() const;
    bool verifyStagedFile(QString* why) const;
    bool isAlive() const { return !m_disposing; }

    QUrl m_indexUrl;
    RunningVersion m_running;
    UpdateControllerOptions m_options;
    HttpClient m_http;
    bool m_disposing = false;
    bool m_busy = false;

    UpdateState m_state = UpdateState::Idle;
    UpdateOffer m_offer;
    std::optional<ReleaseDescriptor> m_descriptor;
    ReleaseSource m_source;
    QSet<QString> m_skippedVersions;
    qint64 m_receivedBytes = 0;
    qint64 m_totalBytes = 0;
    QString m_lastMessage;
    QString m_failure;
    QString m_stagedFile;
    QStringList m_diagnostics;
};

} // namespace pewmark
