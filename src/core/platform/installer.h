#pragma once

#include <QString>
#include <QStringList>

namespace pewmark {

// The name this build uses for its own system in the release feed ("windows", "macos", "linux").
// Only releases for this name are offered, so a build never offers another system's installer.
QString runningPlatformName();

struct InstallLaunch {
    bool started = false;
    QString error; // why it did not start, when it did not
};

// Hands a verified installer to the operating system. The update controller only ever passes a
// file it has just checked against the release descriptor.
class Installer {
public:
    virtual ~Installer() = default;
    // Starts the installer detached from this process, with the arguments as a list (never
    // through a shell), so that it outlives the application it replaces.
    virtual InstallLaunch launch(const QString& program, const QStringList& arguments) = 0;
    // Puts the files of a verified release zip in place of the application's own in `appDirectory`
    // and starts its executable again; the caller quits right after. Only a hand-off that can unpack
    // zips does; the others say so.
    virtual InstallLaunch replaceWithZip(const QString& zipPath, const QString& appDirectory);
};

// The real hand-off: starts the installer on Windows; elsewhere installing is not supported.
class SystemInstaller final : public Installer {
public:
    InstallLaunch launch(const QString& program, const QStringList& arguments) override;
    static SystemInstaller& instance();
};

} // namespace pewmark
