#pragma once

#include "platform/installer.h"

#include <functional>

namespace pewmark {

// Installs a release zip over the folder the app runs from: the zip's files are unpacked into a
// folder beside them, each replaced file is moved aside (Windows lets a running executable and its
// loaded DLLs be renamed, not overwritten), the new ones moved in, and the new executable started.
// Any failure puts every file back as it was. The site's settings.ini is never replaced. The moved
// files are removed at the next start (`removeLeftovers`), once nothing runs them any more.
// Installers (the other kind of release) go to the system's hand-off.
class ZipReleaseInstaller final : public Installer {
public:
    // Starts the executable detached in its folder; tests record it instead.
    using Starter = std::function<bool(const QString& program, const QString& workingDirectory)>;

    static constexpr const char* kExecutableName = "pewmark.exe";
    static constexpr const char* kNewFolder = ".update-new";
    static constexpr const char* kOldFolder = ".update-old";

    explicit ZipReleaseInstaller(Starter start = {});

    InstallLaunch launch(const QString& program, const QStringList& arguments) override;
    InstallLaunch replaceWithZip(const QString& zipPath, const QString& appDirectory) override;

    // Removes what an update left in the folder; false when some of it is still in use.
    static bool removeLeftovers(const QString& appDirectory);

private:
    Starter m_start;
};

} // namespace pewmark
