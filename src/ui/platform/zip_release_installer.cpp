/*
 * Swaps the app's files for those of a release zip and starts the new executable. The zip's names
 * are checked first, then its files are unpacked into one folder and moved into place one by one
 * while the files they replace go to a second folder. A list of finished steps lets a later
 * failure undo them in reverse. Both folders lie inside the app's own, so the moves are renames
 * within it.
 */
#include "platform/zip_release_installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

// Qt's own zip reader (deflate through Qt's zlib); Qt has no public one before 6.x's QtCore gains it.
#include <private/qzipreader_p.h>

#include <utility>
#include <vector>

namespace pewmark {

namespace {

InstallLaunch refused(const QString& why) {
    return {false, why};
}

// A name inside the zip that stays inside the folder: relative, forward slashes only, no "." or
// ".." part, no drive or stream colon.
bool isSafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':'))) {
        return false;
    }
    // The slash that ends a folder's name would give an empty last part. One is dropped, so "lib/"
    // passes, while "lib//" still leaves an empty part and is refused.
    QString path = name;
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) {
            return false;
        }
    }
    return true;
}

// Matches only at the top of the zip, whatever the case: "Settings.INI" is skipped,
// "docs/settings.ini" is installed.
bool isSiteSettings(const QString& name) {
    return name.compare(QStringLiteral("settings.ini"), Qt::CaseInsensitive) == 0;
}

// QFile::rename does not overwrite, so the target must have been moved away before. A folder that
// could not be made shows up as a failed rename.
bool moveFile(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::rename(from, to);
}

} // namespace

ZipReleaseInstaller::ZipReleaseInstaller(Starter start)
    : m_start(std::move(start)) {
    if (!m_start) {
        // Detached, so the new app outlives the process that started it.
        m_start = [](const QString& program, const QString& workingDirectory) {
            return QProcess::startDetached(program, {}, workingDirectory);
        };
    }
}

InstallLaunch ZipReleaseInstaller::launch(const QString& program, const QStringList& arguments) {
    return SystemInstaller::instance().launch(program, arguments);
}

// A folder that does not exist counts as removed, and a failure on the first folder does not keep
// the second from being tried.
bool ZipReleaseInstaller::removeLeftovers(const QString& appDirectory) {
    bool removed = true;
    for (const char* folder : {kNewFolder, kOldFolder}) {
        QDir dir(QDir(appDirectory).filePath(QLatin1String(folder)));
        if (dir.exists() && !dir.removeRecursively()) {
            removed = false;
        }
    }
    return removed;
}

InstallLaunch ZipReleaseInstaller::replaceWithZip(const QString& zipPath, const QString& appDirectory) {
    QZipReader zip(zipPath);
    // The reader finds out that a file is no zip only when it reads the directory.
    const QList<QZipReader::FileInfo> entries = zip.isReadable() ? zip.fileInfoList() : QList<QZipReader::FileInfo>();
    if (!zip.isReadable() || zip.status() != QZipReader::NoError || entries.isEmpty()) {
        return refused(QStringLiteral("The release zip cannot be read."));
    }
    struct Entry {
        QString name;
        qint64 size = 0;
    };
    std::vector<Entry> files;
    bool hasExecutable = false;
    for (const QZipReader::FileInfo& info : entries) {
        // Folders and skipped files are checked too: one bad name refuses the whole zip before
        // anything is written.
        if (!isSafeEntryName(info.filePath)) {
            return refused(QStringLiteral("The release zip holds a path outside its folder: %1").arg(info.filePath));
        }
        if (info.isSymLink) {
            return refused(QStringLiteral("The release zip holds a link: %1").arg(info.filePath));
        }
        // Folders need no entry of their own, since each file's parent folders are made when it is
        // written or moved.
        if (info.isDir || isSiteSettings(info.filePath)) {
            continue;
        }
        hasExecutable = hasExecutable || info.filePath == QLatin1String(kExecutableName);
        files.push_back({info.filePath, info.size});
    }
    if (!hasExecutable) {
        return refused(QStringLiteral("The release zip holds no %1 at its top.").arg(QLatin1String(kExecutableName)));
    }

    const QDir app(appDirectory);
    // Files left from an earlier update would block the renames below, which do not overwrite.
    if (!removeLeftovers(appDirectory)) {
        return refused(QStringLiteral("An earlier update is still in use; restart the app and try again."));
    }
    const QString newRoot = app.filePath(QLatin1String(kNewFolder));
    const QString oldRoot = app.filePath(QLatin1String(kOldFolder));

    // Everything is unpacked before anything is replaced, so a full disk or a broken entry costs nothing.
    for (const Entry& entry : files) {
        const QByteArray data = zip.fileData(entry.name);
        const QString path = QDir(newRoot).filePath(entry.name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile out(path);
        // An entry that fails to unpack gives fewer bytes than the zip's directory lists, so the
        // size is compared before anything is written.
        if (data.size() != entry.size || !out.open(QIODevice::WriteOnly) || out.write(data) != data.size() ||
            !out.commit()) {
            const QString why = data.size() != entry.size ? QStringLiteral("%1 is damaged in the zip").arg(entry.name)
                                                          : out.errorString();
            removeLeftovers(appDirectory);
            return refused(QStringLiteral("The release could not be unpacked beside the app (%1).").arg(why));
        }
    }

    struct Replaced {
        QString name;
        bool hadOld = false;
    };
    std::vector<Replaced> done;
    // Undoes the finished steps, last one first: the new file goes, then the old one, if there was
    // one, returns. The leftovers are removed last because the old files come from there.
    const auto rollBack = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const QString target = app.filePath(it->name);
            QFile::remove(target);
            if (it->hadOld) {
                QFile::rename(QDir(oldRoot).filePath(it->name), target);
            }
        }
        removeLeftovers(appDirectory);
    };
    for (const Entry& entry : files) {
        const QString target = app.filePath(entry.name);
        Replaced step{entry.name, QFileInfo::exists(target)};
        if (step.hadOld && !moveFile(target, QDir(oldRoot).filePath(entry.name))) {
            rollBack();
            return refused(QStringLiteral("%1 in the app's folder cannot be replaced.").arg(entry.name));
        }
        if (!moveFile(QDir(newRoot).filePath(entry.name), target)) {
            // This entry is not in the list yet, so its old file is put back here, before the
            // roll-back removes the folder that holds it.
            if (step.hadOld) {
                QFile::rename(QDir(oldRoot).filePath(entry.name), target);
            }
            rollBack();
            return refused(QStringLiteral("%1 cannot be written in the app's folder.").arg(entry.name));
        }
        done.push_back(step);
    }
    if (!m_start(app.filePath(QLatin1String(kExecutableName)), appDirectory)) {
        rollBack();
        return refused(QStringLiteral("The updated app could not be started."));
    }
    // Only emptied folders remain here. The old files stay, as this process may still be running
    // from them.
    QDir(newRoot).removeRecursively();
    return {true, {}};
}

} // namespace pewmark
