#include "platform/single_instance.h"

#include "platform/trace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

#include <qcoro/qcorolocalsocket.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace pewmark {

namespace {

constexpr QByteArrayView kActivate = "activate\n";
constexpr QByteArrayView kShown = "shown\n";

} // namespace

SingleInstance::SingleInstance(QString profileDirectory, QObject* parent)
    : QObject(parent)
    , m_directory(QDir(profileDirectory).absolutePath()) {
    // Local socket names are global to the user's session, so the profile's path names it.
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(m_directory).toUtf8(), QCryptographicHash::Sha256).toHex();
    m_serverName = QStringLiteral("pewmark-scanner-") + QString::fromLatin1(digest.left(24));
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::release() {
    m_server.reset();
    m_lock.reset();
}

QCoro::Task<SingleInstance::Claim> SingleInstance::claim(std::chrono::milliseconds answerTimeout) {
    QDir().mkpath(m_directory);
    auto lock = std::make_unique<QLockFile>(QDir(m_directory).filePath(QStringLiteral("pewmark.lock")));
    // Staleness only by a dead owner, never by age: a door PC runs the app for days.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        listen();
        co_return Claim::First;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock (read-only, full): running is better than refusing to start.
        trace(QStringLiteral("Single-instance lock not available (error %1); starting anyway")
                  .arg(static_cast<int>(lock->error())));
        co_return Claim::First;
    }

#ifdef Q_OS_WIN
    // Windows lets only the foreground process (this fresh start) hand the foreground on.
    qint64 holder = 0;
    QString hostName;
    QString appName;
    if (lock->getLockInfo(&holder, &hostName, &appName) && holder > 0) {
        AllowSetForegroundWindow(static_cast<DWORD>(holder));
    }
#endif
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    bool answered = co_await qCoro(socket).waitForConnected(answerTimeout);
    if (answered) {
        socket.write(kActivate.toByteArray());
        QByteArray reply;
        while (answered && !reply.contains('\n')) {
            answered = co_await qCoro(socket).waitForReadyRead(answerTimeout);
            reply += socket.readAll();
        }
        answered = answered && reply == kShown.toByteArray();
    }
    co_return answered ? Claim::HandedOver : Claim::Unreachable;
}

void SingleInstance::listen() {
    m_server = std::make_unique<QLocalServer>();
    // Only this user may ask the running app to show itself.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a killed process is removed first; the lock says that nobody else runs.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        trace(QStringLiteral("Single-instance server not listening: %1").arg(m_server->errorString()));
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray request = socket->property("pewmarkRequest").toByteArray() + socket->readAll();
                socket->setProperty("pewmarkRequest", request);
                if (!request.contains('\n') && request.size() < 64) {
                    return;
                }
                if (request == kActivate.toByteArray()) {
                    Q_EMIT activationRequested();
                    socket->write(kShown.toByteArray());
                }
                socket->disconnectFromServer();
            });
        }
    });
}

} // namespace pewmark
