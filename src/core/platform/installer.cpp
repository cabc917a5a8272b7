/*
 * Names the build's platform at compile time and starts an installer as a separate process on
 * Windows; other systems and zip releases get a refusal with an error text.
 */
#include "platform/installer.h"

#include <QProcess>

namespace pewmark {

QString runningPlatformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

InstallLaunch SystemInstaller::launch(const QString& program, const QStringList& arguments) {
#if defined(Q_OS_WIN)
    // True means only that the process was created; whether the installation then succeeds is not
    // known here.
    if (QProcess::startDetached(program, arguments)) {
        return {true, {}};
    }
    return {false, QStringLiteral("The installer could not be started.")};
#else
    Q_UNUSED(program);
    Q_UNUSED(arguments);
    return {false, QStringLiteral("Installing updates is not supported on this system.")};
#endif
}

// This default touches neither path and never starts anything.
InstallLaunch Installer::replaceWithZip(const QString& zipPath, const QString& appDirectory) {
    Q_UNUSED(zipPath);
    Q_UNUSED(appDirectory);
    return {false, QStringLiteral("A zip release cannot be installed automatically.")};
}

SystemInstaller& SystemInstaller::instance() {
    static SystemInstaller installer;
    return installer;
}

} // namespace pewmark
