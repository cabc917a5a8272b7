/*
 * Keeps secrets through QtKeychain jobs that coroutines start and await. The public calls turn a
 * key into the backend's entry name and leave the work to the entry helpers, which build a job,
 * run it and turn its error into an empty result or an exception. Under serviceAndKey naming, read
 * and remove also look at the bare key, so a value stored there is moved or deleted.
 */
#include "platform/keychain_secure_store.h"

#include <QRegularExpression>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace pewmark {

namespace {

// The coroutine may resume while the job is still emitting finished, so deleting it on the spot
// could destroy the sender under its own signal.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

template <typename Job> std::unique_ptr<Job, DeleteLater> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<Job, DeleteLater> job(new Job(service));
    // Auto-delete must be off because the error and text are read after finished, and the
    // unique_ptr already owns the job.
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
    throw SecureStoreException(QStringLiteral("%1 \"%2\" failed: %3").arg(QLatin1String(operation), key, detail),
                               KeychainSecureStore::platformCodeFrom(detail));
}

} // namespace

KeychainSecureStore::EntryNaming KeychainSecureStore::platformNaming() {
#ifdef Q_OS_WIN
    return EntryNaming::serviceAndKey;
#else
    return EntryNaming::key;
#endif
}

KeychainSecureStore::KeychainSecureStore(QString serviceName, EntryNaming naming)
    : m_serviceName(std::move(serviceName))
    , m_naming(naming) {}

QString KeychainSecureStore::entryName(const QString& key) const {
    return m_naming == EntryNaming::serviceAndKey ? m_serviceName + QLatin1Char('/') + key : key;
}

std::optional<int> KeychainSecureStore::platformCodeFrom(const QString& errorText) {
    // The lookbehind keeps a hyphen inside a word from counting as a sign: "OSStatus -34018" gives
    // -34018, "item-25" gives nothing. Up to nine digits fit an int, and a longer number does not
    // match at all.
    static const QRegularExpression number(QStringLiteral("(?<![\\w.])(-\\d{1,9})\\b"));
    const QRegularExpressionMatch match = number.match(errorText);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toInt();
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    const QString name = entryName(key);
    std::optional<QString> value = co_await readEntry(name);
    // When the entry name is the key itself there is no second name to try, so a miss is final.
    if (value || name == key) {
        co_return value;
    }
    // Moved in this order so that a failure half-way leaves the value readable under one name or both.
    value = co_await readEntry(key);
    if (value) {
        co_await writeEntry(name, *value);
        co_await removeEntry(key);
    }
    co_return value;
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    co_await writeEntry(entryName(key), std::move(value));
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    const QString name = entryName(key);
    co_await removeEntry(name);
    if (name != key) {
        co_await removeEntry(key);
    }
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::readEntry(QString name) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, name);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        raise(*job, "Reading", name);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::writeEntry(QString name, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, name);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        raise(*job, "Writing", name);
    }
}

QCoro::Task<> KeychainSecureStore::removeEntry(QString name) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, name);
    co_await run(job.get());
    // remove relies on a missing entry counting as success: when the first name is absent, the
    // bare key must still be tried.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        raise(*job, "Deleting", name);
    }
}

} // namespace pewmark
