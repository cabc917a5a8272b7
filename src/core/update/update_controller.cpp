/*
 * Drives an update from the index to the running installer as a state machine that announces each
 * step through changed(). A check fetches the index, picks an item, fetches its descriptor,
 * verifies both and lets decide() store the offer, descriptor and source together. download()
 * streams the artifact into the staging folder and verifies it, and install() verifies it again
 * before handing it over. m_busy keeps checks and downloads from overlapping. Both are coroutines,
 * so after a co_await they must test that the controller still exists before touching a member.
 */
#include "update/update_controller.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/settings.h"
#include "update/release_manifest.h"
#include "update/semantic_version.h"
#include "update/update_exception.h"

#ifdef _WIN32
#include "platform/authenticode.h"
#endif

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <memory>

namespace pewmark {

namespace {

constexpr qsizetype kDiagnosticsKept = 30;
// The feed's documents are small; anything larger is not a feed.
constexpr qint64 kMaximumDocumentBytes = 4 * 1024 * 1024;

// The last return serves pkgInstaller, the one remaining kind that the descriptor reader admits.
QString stagedFileName(const QString& kind) {
    // The name never comes from the feed, so a descriptor cannot choose where a file lands.
    if (kind == QStringLiteral("innoInstaller")) {
        return QStringLiteral("pewmark-update-setup.exe");
    }
    if (kind == QStringLiteral("zip")) {
        return QStringLiteral("pewmark-update.zip");
    }
    if (kind == QStringLiteral("dmg")) {
        return QStringLiteral("pewmark-update.dmg");
    }
    return QStringLiteral("pewmark-update.pkg");
}

// Plain http is refused beyond this computer: whoever can rewrite the feed on the way chooses what runs.
const QString kHttpsOnly = QStringLiteral("must use https; plain http is allowed only for this computer.");

// Version "1.4.2" with build 17 gives "1.4.2+17"; without a build the version stands alone.
QString versionText(const QString& version, std::optional<qint64> build) {
    return build ? QStringLiteral("%1+%2").arg(version).arg(*build) : version;
}

} // namespace

// Joins the parts Qt knows, so 10, 0 and 19045 give "10.0.19045"; a negative part means unknown
// and is left out. An unknown major version gives an empty text, and an empty osVersion makes
// meetsRequirements skip the system test.
QString runningOsVersion() {
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (os.majorVersion() < 0) {
        return {};
    }
    QString text = QString::number(os.majorVersion());
    if (os.minorVersion() >= 0) {
        text += QLatin1Char('.') + QString::number(os.minorVersion());
    }
    if (os.microVersion() >= 0) {
        text += QLatin1Char('.') + QString::number(os.microVersion());
    }
    return text;
}

UpdateController::UpdateController(const QUrl& indexUrl, const QString& runningVersion, qint64 runningBuildNumber,
                                   UpdateControllerOptions options, QObject* parent)
    : QObject(parent)
    , m_indexUrl(indexUrl)
    , m_running{runningVersion, runningBuildNumber}
    , m_options(std::move(options)) {
    // Queued, so the check starts from the event loop after the constructor has returned and the
    // owner has had a chance to connect to changed(). With this as the context object, the call is
    // dropped if the controller is destroyed first.
    if (m_options.checkOnStart) {
        QMetaObject::invokeMethod(
            this, [this] { check(true); }, Qt::QueuedConnection);
    }
}

UpdateController::~UpdateController() {
    // Closing aborts the requests in flight, which resumes the suspended checks and downloads; they
    // see the flag and stop at once.
    m_disposing = true;
    m_http.close();
}

// The state is consulted as well as the offer because m_offer outlives the states it belongs to:
// after a failed check it may still hold an earlier mandatory offer, yet nothing is being demanded
// then.
bool UpdateController::isMandatory() const {
    switch (m_state) {
    case UpdateState::UpdateAvailable:
    case UpdateState::Downloading:
    case UpdateState::ReadyToInstall:
    case UpdateState::FreshInstallRequired:
        return m_offer.mandatory;
    case UpdateState::BlockedBySupportPolicy:
        return true;
    default:
        return false;
    }
}

// Built from whatever the last check left behind. With no offer yet, the channel falls back to
// "stable" and the offered version stays empty.
UpdateReport UpdateController::report() const {
    UpdateReport report;
    const Clock& clock = m_options.clock ? *m_options.clock : SystemClock::instance();
    report.generatedAt = QDateTime::fromMSecsSinceEpoch(clock.now().millisecondsSinceEpoch(), QTimeZone::utc());
    report.platform = m_options.platformName;
    report.channel = m_offer.channel.isEmpty() ? QStringLiteral("stable") : m_offer.channel;
    report.appVersion = versionText(m_running.version, m_running.buildNumber);
    report.offeredVersion = m_offer.version.isEmpty() ? QString() : versionText(m_offer.version, m_offer.buildNumber);
    report.failure = m_failure;
    report.diagnostics = m_diagnostics;
    return report;
}

void UpdateController::checkAgain() {
    check(false);
}

void UpdateController::startDownload() {
    download();
}

void UpdateController::skipVersion() {
    // A mandatory offer cannot be skipped, and without an offer there is nothing to remember.
    if (m_offer.version.isEmpty() || isMandatory()) {
        return;
    }
    // Kept only in memory and keyed by the version name without its build: skipping 1.5.0 build 20
    // also hides 1.5.0 build 21 until the application restarts.
    m_skippedVersions.insert(m_offer.version);
    note(QStringLiteral("Version %1 skipped for this run").arg(m_offer.version));
    m_lastMessage = QStringLiteral("No update is available.");
    setState(UpdateState::NoUpdate);
}

// Fetches one feed document whole and turns each failure it foresees into an UpdateException that
// starts with what, so the message tells the index and the descriptor apart.
QCoro::Task<QByteArray> UpdateController::fetch(const QUrl& url, const QString& what) {
    if (!url.isValid() || url.isRelative()) {
        throw UpdateException(QStringLiteral("%1 address is not valid.").arg(what));
    }
    if (!isHttpsOrLoopback(url)) {
        throw UpdateException(QStringLiteral("%1 address %2").arg(what, kHttpsOnly));
    }
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(m_options.requestTimeoutMs);
    request.maxReplyBytes = kMaximumDocumentBytes;
    HttpResponse response;
    // The size failure is caught ahead of the general one so that it keeps its own wording.
    try {
        response = co_await m_http.send(std::move(request));
    } catch (const ReplyTooLargeError&) {
        throw UpdateException(QStringLiteral("%1 is too large.").arg(what));
    } catch (const HttpException& e) {
        throw UpdateException(QStringLiteral("%1 could not be fetched: %2").arg(what, e.message()));
    }
    if (response.status < 200 || response.status > 299) {
        throw UpdateException(QStringLiteral("%1 could not be fetched: HTTP %2").arg(what).arg(response.status));
    }
    // A good status alone does not prove a whole body: the transfer can break off after the
    // headers, and a cut document must not reach the parser.
    if (!response.interruption.isEmpty()) {
        throw UpdateException(QStringLiteral("%1 could not be fetched: %2").arg(what, response.interruption));
    }
    co_return response.body;
}

// Wraps runCheck with the busy flag and the error handling. A call made while a check or download
// is under way returns without changing any state. The quiet flag matters only on failure: a quiet
// check falls back to Idle, the other kind shows Failed.
QCoro::Task<void> UpdateController::check(bool quiet) {
    if (m_busy) {
        co_return;
    }
    // The controller can be destroyed while the coroutine is suspended. QPointer then turns null,
    // which a plain this could not show.
    QPointer<UpdateController> self(this);
    m_busy = true;
    m_failure.clear();
    setState(UpdateState::Checking);
    // The message is carried out of the handlers so that both share the lifetime test below, which
    // has to come before any member is written.
    QString error;
    try {
        co_await runCheck(quiet);
        if (!self || !self->isAlive()) {
            co_return;
        }
        m_busy = false;
        co_return;
    } catch (const UpdateException& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || !self->isAlive()) {
        co_return;
    }
    // Cleared before setState, because a listener to changed() may start a new check straight away
    // and would be turned away while the flag is set.
    m_busy = false;
    m_lastMessage = error;
    note(QStringLiteral("Check failed: %1").arg(error));
    if (quiet) {
        // The check at start never interrupts the user.
        setState(UpdateState::Idle);
    } else {
        m_failure = error;
        setState(UpdateState::Failed);
    }
}

// Ends in one of three ways: it offers a release through decide(), reports that there is none, or
// throws for check() to handle. The early returns after each fetch cover a controller that went
// away meanwhile.
QCoro::Task<void> UpdateController::runCheck(bool /*quiet*/) {
    QPointer<UpdateController> self(this);
    note(QStringLiteral("Checking the release index for %1 %2; %3")
             .arg(m_options.platformName, versionText(m_running.version, m_running.buildNumber),
                  Settings::releaseSignatureStatus(m_options.trustedPublicKeys)));
    const QByteArray indexDocument = co_await fetch(m_indexUrl, QStringLiteral("Release index"));
    if (!self || !self->isAlive()) {
        co_return;
    }
    const ReleaseIndex index = ReleaseIndex::fromJson(indexDocument);
    const auto item = ReleaseChoice::newest(index.items, m_options.platformName, m_running);
    // Shared by the two outcomes without an offer: no fitting item in the index, and a descriptor
    // that this installation cannot use.
    const auto nothing = [this] {
        m_lastMessage = QStringLiteral("No update is available.");
        note(m_lastMessage);
        setState(UpdateState::NoUpdate);
    };
    if (!item) {
        nothing();
        co_return;
    }
    note(QStringLiteral("Newest release: %1").arg(versionText(item->version, item->buildNumber)));
    // The item's address may be relative to the index: feed/app-archive.json with
    // "1.5.0/release.json" leads to feed/1.5.0/release.json. An absolute address replaces the
    // base.
    const QUrl descriptorUrl = m_indexUrl.resolved(QUrl(item->release));
    const QByteArray descriptorDocument = co_await fetch(descriptorUrl, QStringLiteral("Release descriptor"));
    if (!self || !self->isAlive()) {
        co_return;
    }
    const ReleaseDescriptor descriptor = ReleaseDescriptor::fromJson(descriptorDocument);
    // Comes before checkMatches, so a descriptor whose signature fails is reported as such and not
    // as a mere difference from the index.
    ReleaseSource signedBy = signedSource(descriptor);
    descriptor.checkMatches(*item);
    // Unmet requirements count as having no update and not as a failure, since the user can do
    // nothing about the feed.
    if (descriptor.platform != m_options.platformName || descriptor.channel != QStringLiteral("stable") ||
        !meetsRequirements(descriptor)) {
        nothing();
        co_return;
    }
    decide(index, *item, descriptor, sourceOf(descriptor, descriptorUrl, std::move(signedBy)));
}

// Resolves the artifact against the descriptor's address, not the index's. The scheme is tested
// after resolving, because an absolute artifact address may bring its own.
UpdateController::ReleaseSource UpdateController::sourceOf(const ReleaseDescriptor& descriptor,
                                                           const QUrl& descriptorUrl, ReleaseSource source) const {
    source.artifactUrl = descriptorUrl.resolved(QUrl(descriptor.artifact.url));
    if (!isHttpsOrLoopback(source.artifactUrl)) {
        throw UpdateException(QStringLiteral("Release download address %1").arg(kHttpsOnly));
    }
    return source;
}

// Checks the descriptor's signature and returns the key and file signature that matchesSignature
// needs later. If signatures are not checked, the source comes back without them and
// matchesSignature accepts any file. The artifact address is filled in afterwards by sourceOf.
UpdateController::ReleaseSource UpdateController::signedSource(const ReleaseDescriptor& descriptor) const {
    ReleaseSource source;
    if (!checksSignatures()) {
        return source;
    }
    if (!descriptor.signature) {
        throw UpdateException(QStringLiteral("Release is not signed; this site installs only releases it signed."));
    }
    const ReleaseSignature& signature = *descriptor.signature;
    if (signature.algorithm != QStringLiteral("ed25519")) {
        throw UpdateException(QStringLiteral("Release signature algorithm must be ed25519."));
    }
    // The descriptor only names a key; the key itself comes from the application's options. An
    // unknown id ends the check without trying the other keys.
    const auto key = std::find_if(m_options.trustedPublicKeys.cbegin(), m_options.trustedPublicKeys.cend(),
                                  [&](const TrustedPublicKey& k) { return k.id == signature.publicKeyId; });
    if (key == m_options.trustedPublicKeys.cend()) {
        // The id comes from the feed, so its share of the message is capped at 64 characters.
        throw UpdateException(QStringLiteral("Release is signed with key \"%1\", which this site does not trust.")
                                  .arg(signature.publicKeyId.left(64)));
    }
    // Strict decoding makes a stray character an error where the default would skip it. This
    // signature covers the artifact's bytes, so here only its form can be tested; the file has yet
    // to be downloaded.
    const auto value =
        QByteArray::fromBase64Encoding(signature.value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!value || value.decoded.size() != kEd25519SignatureBytes) {
        throw UpdateException(QStringLiteral("Release signature value must be a base64 Ed25519 signature."));
    }
    // The signature over the file says nothing about version, channel or platform, so a release
    // without the second signature is refused.
    if (signature.manifest.isEmpty()) {
        throw UpdateException(QStringLiteral("Release signature does not cover its descriptor; publish the release "
                                             "again with the current release tool."));
    }
    const auto manifestSignature =
        QByteArray::fromBase64Encoding(signature.manifest.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!manifestSignature || manifestSignature.decoded.size() != kEd25519SignatureBytes) {
        throw UpdateException(QStringLiteral("Release signature manifest must be a base64 Ed25519 signature."));
    }
    // The signed bytes are rebuilt from the descriptor as it was read, so altering one covered
    // field, such as length 1000 to 1001, makes the verification fail.
    const ReleaseManifest manifest = ReleaseManifest::of(descriptor);
    if (!ed25519Verify(key->key, manifest.canonicalBytes(), manifestSignature.decoded)) {
        throw UpdateException(QStringLiteral("Release descriptor does not match what its key signed (app, platform, "
                                             "channel, version, build, artifact kind, length or SHA-256)."));
    }
    // From here on the manifest's fields are the signer's word.
    if (manifest.appId != m_options.appId) {
        throw UpdateException(
            QStringLiteral("Release is signed for another app (\"%1\"), not this one.").arg(manifest.appId.left(64)));
    }
    // Equal builds are refused too: with build 42 running, 41 and 42 throw and 43 passes. This
    // stops a genuine but older signed release from being offered again.
    if (m_running.buildNumber && manifest.buildNumber <= *m_running.buildNumber) {
        throw UpdateException(QStringLiteral("Release build %1 is not newer than the running build %2.")
                                  .arg(manifest.buildNumber)
                                  .arg(*m_running.buildNumber));
    }
    // The key travels with the signature, so the later file checks use the very key that vouched
    // for the descriptor.
    source.signingKey = key->key;
    source.signature = value.decoded;
    return source;
}

// Relies on m_source as stored by decide(). Only Valid passes; any other result counts as a
// mismatch.
bool UpdateController::matchesSignature(const QString& path) const {
    return !checksSignatures() ||
           ed25519VerifyFile(m_source.signingKey, path, m_source.signature) == FileSignature::Valid;
}

// isOlderVersion is false when either text is not a version, so an unreadable requirement does not
// block the update. A system at 10.0.17763 with a minimum of 10.0.19041 does.
bool UpdateController::meetsRequirements(const ReleaseDescriptor& descriptor) const {
    // The updater is part of the application, so its version is the running one.
    if (!descriptor.minimumUpdaterVersion.isEmpty() &&
        isOlderVersion(m_running.version, descriptor.minimumUpdaterVersion)) {
        return false;
    }
    const auto os = descriptor.minimumOS.constFind(m_options.platformName);
    if (os != descriptor.minimumOS.constEnd() && !m_options.osVersion.isEmpty() &&
        isOlderVersion(m_options.osVersion, *os)) {
        return false;
    }
    return true;
}

// Chooses the state and the offer for a release that has passed the checks, and stores them unless
// the user has skipped that version.
void UpdateController::decide(const ReleaseIndex& index, const ReleaseIndexItem& item,
                              const ReleaseDescriptor& descriptor, const ReleaseSource& source) {
    const Clock& clock = m_options.clock ? *m_options.clock : SystemClock::instance();
    const bool policyApplies =
        index.supportPolicy && isOlderVersion(m_running.version, index.supportPolicy->minimumSupportedVersion);
    // The limit is inclusive: enforcement starts in the very millisecond of enforcedAfter. Before
    // it the policy is only shown in the offer and forces nothing.
    const bool enforced =
        policyApplies && clock.now().millisecondsSinceEpoch() >= index.supportPolicy->enforcedAfter.toMSecsSinceEpoch();

    UpdateOffer offer;
    offer.appName = descriptor.appName.isEmpty() ? index.appName : descriptor.appName;
    offer.version = descriptor.version;
    offer.buildNumber = descriptor.buildNumber;
    offer.channel = descriptor.channel;
    offer.downloadLength = descriptor.artifact.length;
    offer.supportPolicyApplies = policyApplies;
    if (policyApplies) {
        offer.minimumSupportedVersion = index.supportPolicy->minimumSupportedVersion;
        offer.enforcedAfter = index.supportPolicy->enforcedAfter;
    }
    UpdateState state = UpdateState::UpdateAvailable;
    // Tested before enforcement, because such a release cannot be installed in place. download()
    // does not accept this state, so an enforced policy shows up here only as a mandatory offer
    // with a download address.
    if (item.freshInstall) {
        state = UpdateState::FreshInstallRequired;
        offer.mandatory = item.mandatory || enforced;
        offer.freshInstallMessage = item.freshInstall->message;
        offer.freshInstallUrl = item.freshInstall->downloadUrl;
    } else if (enforced) {
        state = UpdateState::BlockedBySupportPolicy;
        offer.mandatory = true;
    } else {
        offer.mandatory = item.mandatory;
    }
    // Skipping holds only while the offer is optional. A version skipped earlier comes back once
    // its item turns mandatory or the support policy is enforced.
    if (!offer.mandatory && m_skippedVersions.contains(offer.version)) {
        m_lastMessage = QStringLiteral("No update is available.");
        note(QStringLiteral("Version %1 was skipped in this run").arg(offer.version));
        setState(UpdateState::NoUpdate);
        return;
    }
    // These three describe the same release and are replaced together, before setState, since
    // listeners to changed() read the offer and download() uses the other two.
    m_offer = offer;
    m_descriptor = descriptor;
    m_source = source;
    m_lastMessage.clear();
    note(QStringLiteral("Offering %1%2")
             .arg(versionText(offer.version, offer.buildNumber),
                  offer.mandatory ? QStringLiteral(" (mandatory)") : QString()));
    setState(state);
}

// Streams the artifact to disk while hashing it, then accepts or deletes the file.
// BlockedBySupportPolicy may download as well, since updating is the way out of that state.
QCoro::Task<void> UpdateController::download() {
    if (m_busy || !m_descriptor ||
        (m_state != UpdateState::UpdateAvailable && m_state != UpdateState::BlockedBySupportPolicy)) {
        co_return;
    }
    QPointer<UpdateController> self(this);
    m_busy = true;
    // A copy in the coroutine's own frame, so the expected length and hash stay the same across
    // the co_await.
    const ReleaseArtifact artifact = m_descriptor->artifact;
    m_receivedBytes = 0;
    m_totalBytes = artifact.length;
    m_stagedFile.clear();
    setState(UpdateState::Downloading);
    note(QStringLiteral("Downloading %1 bytes").arg(artifact.length));

    const QDir dir(stagingDirectory());
    const QString path = dir.filePath(stagedFileName(artifact.kind));
    auto file = std::make_shared<QFile>(path);
    // Evaluated left to right: create the folder, remove a leftover from an earlier download, then
    // open a new file. The first step that fails skips the rest.
    if (!dir.mkpath(QStringLiteral(".")) || (file->exists() && !file->remove()) ||
        !file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Without this reset every later check and download would return at once.
        m_busy = false;
        fail(QStringLiteral("Download failed."), QStringLiteral("The staging folder cannot be written."));
        co_return;
    }

    struct Progress {
        QCryptographicHash hash{QCryptographicHash::Sha256};
        qint64 written = 0;
        QString stop; // why the transfer was cut short
    };
    // Shared with the receiveBody callback, so the counters and the file live as long as either
    // side needs them.
    auto progress = std::make_shared<Progress>();
    HttpRequest request;
    request.url = m_source.artifactUrl;
    request.timeout = std::chrono::milliseconds(m_options.requestTimeoutMs);
    // Takes each piece as it arrives and returns false to stop the transfer. With 1000 bytes
    // expected, 900 followed by 200 makes 1100, so the second piece is refused before any of it is
    // written.
    request.receiveBody = [this, file, progress, expected = artifact.length](const QByteArray& piece) {
        progress->written += piece.size();
        if (progress->written > expected) {
            // Never fill the disk with more than the release announced.
            progress->stop = QStringLiteral("The download is longer than the release states.");
            return false;
        }
        if (file->write(piece) != piece.size()) {
            progress->stop = QStringLiteral("The download cannot be written to the staging folder.");
            return false;
        }
        // Fed only after a complete write, so the hash covers just what was handed to the file.
        progress->hash.addData(piece);
        m_receivedBytes = progress->written;
        Q_EMIT changed();
        return true;
    };
    HttpResponse response;
    QString broken; // why the transfer ended before the whole body came
    try {
        response = co_await m_http.send(std::move(request));
        broken = response.interruption;
    } catch (const HttpException& e) {
        broken = e.message();
    }
    // Only locals are used on this path, because the controller's members may be gone. The partial
    // file is deleted because nobody is left to verify it.
    if (!self || !self->isAlive()) {
        file->close();
        file->remove();
        co_return;
    }
    // Closing flushes buffered bytes, which matchesSignature needs because it reads the file again
    // by its path.
    file->close();

    // The first reason found wins. A stop set by receiveBody comes first, as it is the cause of
    // whatever the transfer then reports.
    QString why = progress->stop;
    // An error page's body passes through receiveBody like any other, so the status is judged
    // before the content. Status 0 is treated as no answer at all and left for broken to explain.
    if (why.isEmpty() && response.status != 0 && (response.status < 200 || response.status > 299)) {
        why = QStringLiteral("The server answered HTTP %1.").arg(response.status);
    } else if (why.isEmpty() && !broken.isEmpty()) {
        why = QStringLiteral("The download stopped: %1").arg(broken);
    } else if (why.isEmpty() && !matchesSignature(path)) {
        // Before the length and hash: they come from the same feed as the file, the signature does not.
        why = QStringLiteral("The download does not match the release's signature.");
    } else if (why.isEmpty() && progress->written != artifact.length) {
        why = QStringLiteral("The download is %1 bytes long; the release states %2.")
                  .arg(progress->written)
                  .arg(artifact.length);
    } else if (why.isEmpty() && QString::fromLatin1(progress->hash.result().toHex()) != artifact.sha256) {
        why = QStringLiteral("The download's SHA-256 does not match the release.");
    }
    m_busy = false;
    if (!why.isEmpty()) {
        // Nothing unverified may stay where it could be run later.
        file->remove();
        fail(QStringLiteral("Download failed."), why);
        co_return;
    }
    // Set only after every check has passed; install() depends on a non-empty path meaning a
    // verified file.
    m_stagedFile = path;
    note(QStringLiteral("Download verified"));
    setState(UpdateState::ReadyToInstall);
}

// Repeats the download's checks on the file as it is now. The caller must ensure that m_descriptor
// is set and that why points to a string, which is written only on failure.
bool UpdateController::verifyStagedFile(QString* why) const {
    QFile file(m_stagedFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("The downloaded release is gone.");
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The conditions stop at the first failure, so a file of the wrong size is not hashed. addData
    // reads the open file to its end and returns false if that fails.
    if (!matchesSignature(m_stagedFile) || file.size() != m_descriptor->artifact.length || !hash.addData(&file) ||
        QString::fromLatin1(hash.result().toHex()) != m_descriptor->artifact.sha256) {
        *why = QStringLiteral("The downloaded release was changed after it was verified.");
        return false;
    }
    return true;
}

// Returns true only once the new release has been started and the application told to close. Each
// failure past the first test ends in Failed, from which a new check and download are needed.
bool UpdateController::install() {
    if (m_state != UpdateState::ReadyToInstall || m_stagedFile.isEmpty() || !m_descriptor) {
        return false;
    }
    // Checked again right before it runs: the staging folder is writable by the user.
    QString why;
    if (!verifyStagedFile(&why)) {
        QFile::remove(m_stagedFile);
        m_stagedFile.clear();
        fail(QStringLiteral("Install failed."), why);
        return false;
    }
    const ReleaseDescriptor& descriptor = *m_descriptor;
    Installer& installer = m_options.installer ? *m_options.installer : SystemInstaller::instance();
    if (descriptor.artifact.kind == QStringLiteral("zip")) {
        // An empty option means the folder of the running executable.
        const QString appDirectory = m_options.applicationDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                              : m_options.applicationDirectory;
        note(QStringLiteral("Unpacking the release over %1").arg(QDir::toNativeSeparators(appDirectory)));
        const InstallLaunch unpacked = installer.replaceWithZip(m_stagedFile, appDirectory);
        if (!unpacked.started) {
            fail(QStringLiteral("Install failed."), unpacked.error);
            return false;
        }
        note(QStringLiteral("Release unpacked and started; closing the application"));
        quitApplication();
        return true;
    }
    // Releases of kind dmg and pkgInstaller end here. The test for inno also covers the
    // dereferences that follow.
    if (descriptor.artifact.kind != QStringLiteral("innoInstaller") || !descriptor.install.inno) {
        fail(QStringLiteral("Install failed."),
             QStringLiteral("A %1 release cannot be installed automatically.").arg(descriptor.artifact.kind));
        return false;
    }
    // Runs after the checks against the release and just before the launch. On systems other than
    // Windows a required signature cannot be checked, so the text is never empty there and the
    // install is refused.
    if (descriptor.install.inno->authenticode.required) {
#ifdef _WIN32
        const QString problem =
            authenticodeProblem(m_stagedFile, descriptor.install.inno->authenticode.sha256Thumbprints);
#else
        const QString problem = QStringLiteral("Authenticode signatures can be checked only on Windows.");
#endif
        if (!problem.isEmpty()) {
            QFile::remove(m_stagedFile);
            m_stagedFile.clear();
            fail(QStringLiteral("Install failed."), problem);
            return false;
        }
    }
    QStringList arguments = descriptor.install.inno->silentArgs;
    if (!descriptor.install.inno->logFileName.isEmpty()) {
        // A logFileName of "setup.log" becomes /LOG= followed by its full path in the staging
        // folder. The descriptor reader has already limited it to a plain file name.
        arguments << QStringLiteral("/LOG=") +
                         QDir::toNativeSeparators(
                             QDir(stagingDirectory()).filePath(descriptor.install.inno->logFileName));
    }
    note(QStringLiteral("Starting the installer"));
    // The application closes only after a successful start, so a failed launch leaves it running
    // to show the error.
    const InstallLaunch launch = installer.launch(QDir::toNativeSeparators(m_stagedFile), arguments);
    if (!launch.started) {
        fail(QStringLiteral("Install failed."), launch.error);
        return false;
    }
    note(QStringLiteral("Installer started; closing the application"));
    quitApplication();
    return true;
}

void UpdateController::quitApplication() {
    // A supplied callback replaces the normal quit and does not merely precede it.
    if (m_options.exitApplication) {
        m_options.exitApplication();
    } else {
        QCoreApplication::quit();
    }
}

QString UpdateController::stagingDirectory() const {
    if (!m_options.stagingDirectory.isEmpty()) {
        return m_options.stagingDirectory;
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("updates"));
}

// Emits changed() even if the state stays the same, so callers set the other fields first;
// listeners may read them at once.
void UpdateController::setState(UpdateState state) {
    m_state = state;
    Q_EMIT changed();
}

// Keeps the short failure for m_failure and adds the detail only to the diagnostics.
void UpdateController::fail(const QString& failure, const QString& detail) {
    if (!detail.isEmpty()) {
        note(QStringLiteral("%1 %2").arg(failure, detail));
    }
    m_failure = failure;
    setState(UpdateState::Failed);
}

void UpdateController::note(const QString& entry) {
    const Clock& clock = m_options.clock ? *m_options.clock : SystemClock::instance();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(clock.now().millisecondsSinceEpoch(), QTimeZone::utc());
    // Times are in UTC, and once the list exceeds its limit the oldest entries go first.
    m_diagnostics.append(QStringLiteral("%1 %2").arg(at.toString(Qt::ISODate), entry));
    while (m_diagnostics.size() > kDiagnosticsKept) {
        m_diagnostics.removeFirst();
    }
}

} // namespace pewmark
