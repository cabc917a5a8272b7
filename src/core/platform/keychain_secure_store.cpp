/*
 * Reads, writes and deletes credential entries by running one QtKeychain job per call. Each method
 * builds a job, starts it, awaits its finished signal and then inspects the job's error, so the
 * job has to outlive the signal. A missing entry is a normal result for reads and removals; other
 * errors become a SecureStoreException, with a number when the error text holds one.
 */
#include "platform/keychain_secure_store.h"

#include <QRegularExpression>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace pewmark {

namespace {

// Deletion goes through the event loop because the coroutine may resume from inside the job's own
// finished signal, where deleting the job at once would pull it from under the emitting code.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

template <typename Job> std::unique_ptr<Job, DeleteLater> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<Job, DeleteLater> job(new Job(service));
    // QtKeychain jobs delete themselves after finishing by default, which would leave the owning
    // pointer dangling before the error and data are read.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

template <typename Job> QCoro::Task<> run(Job* job) {
    // start() only schedules the work, so the signal cannot fire before it is awaited.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void raise(const QKeychain::Job& job, const char* operation, const QString& key) {
    const QString detail = job.errorString();
    // All three texts go into a single arg() call, so a key that itself contains "%3" is not
    // substituted again.
    throw SecureStoreException(QStringLiteral("%1 \"%2\" failed: %3").arg(QLatin1String(operation), key, detail),
                               KeychainSecureStore::platformCodeFrom(detail));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName)
    : m_serviceName(std::move(serviceName)) {}

std::optional<int> KeychainSecureStore::platformCodeFrom(const QString& errorText) {
    // The lookbehind skips a minus that follows a word character or a dot: "item-12" gives
    // nothing, while "(OSStatus -34018)" gives -34018. The limit of nine digits keeps toInt()
    // within range, and the word boundary rejects a longer number instead of cutting it short.
    static const QRegularExpression number(QStringLiteral("(?<![\\w.])(-\\d{1,9})\\b"));
    const QRegularExpressionMatch match = number.match(errorText);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        raise(*job, "Reading", key);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        raise(*job, "Writing", key);
    }
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        raise(*job, "Deleting", key);
    }
}

} // namespace pewmark
