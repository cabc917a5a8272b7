#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace pewmark {

// One running app per profile. Two processes on one profile would both sign in and both drain the
// same queue file; the second start instead asks the first to come to the front and exits.
//
// The profile's lock file (QLockFile) decides who is first; a lock left by a process that was killed
// is recognised by its dead process id and taken over, so it never blocks a start. The first process
// listens on a local socket named after the profile folder; a later start connects to it, asks it to
// show itself and waits for its answer.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,       // this process runs the app; activationRequested() tells when a later start asks
        HandedOver,  // another process runs it and was asked to come to the front: exit quietly
        Unreachable, // another process holds the profile but did not answer: tell the user, exit
    };

    // `profileDirectory` is the folder whose data one process may own (created when missing).
    explicit SingleInstance(QString profileDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    QCoro::Task<Claim> claim(std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(3000));
    // Gives the profile up while this process ends, so that the copy it starts (a zip update's new
    // executable) becomes the first instead of handing over to a process about to quit.
    void release();

    // The local socket's name: the same for every process on one profile, different across profiles.
    const QString& serverName() const { return m_serverName; }

Q_SIGNALS:
    void activationRequested();

private:
    void listen();

    QString m_directory;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace pewmark
