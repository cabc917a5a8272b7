/*
 * Takes over Qt's message handler, appends messages above debug level to a rotating file and
 * passes messages on to the handler that was there before. One process-wide LogFile, reached
 * through installed() and guarded by logMutex(), is shared by the writer and the public methods.
 * handleMessage() shortens, masks and stamps a message, calls rotate() if the line would overfill
 * the file, then writes it. lastLines() finds the same files through rotatedPath(), so writer and
 * reader must keep one naming scheme.
 */
#include "platform/support_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

namespace pewmark {

namespace {

struct LogFile {
    SupportLog::Options options;
    QFile file;
    QtMessageHandler previous = nullptr;
};

// Recursive: renaming a file during rotation may itself log a warning on the same thread.
QRecursiveMutex& logMutex() {
    static QRecursiveMutex mutex;
    return mutex;
}

// Null means no log is installed. Every access holds logMutex(), since a message on another thread
// may arrive while the log is being replaced.
std::unique_ptr<LogFile>& installed() {
    static std::unique_ptr<LogFile> log;
    return log;
}

QString rotatedPath(const QString& directory, int index) {
    const QString base = QDir(directory).filePath(QString::fromLatin1(SupportLog::kFileName));
    return index == 0 ? base : base + QLatin1Char('.') + QString::number(index);
}

// Called with the lock held.
void rotate(LogFile& log) {
    log.file.close();
    // A count of 0 or less is treated as 1: last is then 0, the current file itself is removed and
    // nothing is renamed.
    const int last = std::max(1, log.options.fileCount) - 1;
    QFile::remove(rotatedPath(log.options.directory, last));
    // Highest number first, because QFile::rename() does not overwrite an existing file. With
    // fileCount 5, .4 is removed above, then .3 becomes .4, .2 becomes .3, .1 becomes .2 and
    // pewmark.log becomes .1.
    for (int index = last - 1; index >= 0; --index) {
        QFile::rename(rotatedPath(log.options.directory, index), rotatedPath(log.options.directory, index + 1));
    }
    log.file.open(QIODevice::WriteOnly | QIODevice::Append);
}

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

// A line written while a line is being written (a warning from the file itself) goes only to the
// earlier handler.
thread_local bool writing = false;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QtMessageHandler previous = nullptr;
    if (type != QtDebugMsg && !writing) {
        writing = true;
        QString text = message;
        {
            QMutexLocker lock(&logMutex());
            if (LogFile* log = installed().get()) {
                previous = log->previous;
                // The body is cut before the general length limit applies, so that the length
                // noted at the cut is that of the whole body.
                text = SupportLog::capQuotedReplyBody(std::move(text));
                if (text.size() > log->options.maxLineLength) {
                    text = text.left(log->options.maxLineLength) + QStringLiteral(" …(cut)");
                }
                text = SupportLog::redact(text);
                text.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
                const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                                         QLatin1String(levelName(type)) + QLatin1Char(' ') +
                                         QLatin1String(context.category ? context.category : "default") +
                                         QStringLiteral(": ") + text + QLatin1Char('\n'))
                                            .toUtf8();
                // An empty file is not rotated, so a single line larger than the limit is still
                // written. With the default limit, a file of 999,950 bytes rotates before a
                // 100-byte line.
                if (log->file.isOpen() && log->file.size() > 0 &&
                    log->file.size() + line.size() > log->options.maxFileBytes) {
                    rotate(*log);
                }
                if (log->file.isOpen()) {
                    log->file.write(line);
                    log->file.flush();
                }
            }
        }
        writing = false;
    } else {
        QMutexLocker lock(&logMutex());
        if (installed()) {
            previous = installed()->previous;
        }
    }
    // Called after the lock is released, so that a slow earlier handler does not hold up other
    // threads, and with the message as it was logged.
    if (previous) {
        previous(type, context, message);
    }
}

} // namespace

QString SupportLog::defaultDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("logs"));
}

bool SupportLog::install(const Options& options) {
    if (!QDir().mkpath(options.directory)) {
        return false;
    }
    // Opened before uninstall(), so that a failure here leaves a log that is already installed
    // running.
    auto log = std::make_unique<LogFile>();
    log->options = options;
    log->file.setFileName(rotatedPath(options.directory, 0));
    if (!log->file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    // Without this, a second install would record handleMessage as its own earlier handler, and a
    // message would call it endlessly.
    uninstall();
    // Held until previous is set, so that a message from another thread waits in handleMessage
    // until the earlier handler is known.
    QMutexLocker lock(&logMutex());
    installed() = std::move(log);
    installed()->previous = qInstallMessageHandler(handleMessage);
    return true;
}

void SupportLog::uninstall() {
    QMutexLocker lock(&logMutex());
    if (installed()) {
        qInstallMessageHandler(installed()->previous);
        installed().reset();
    }
}

bool SupportLog::isInstalled() {
    QMutexLocker lock(&logMutex());
    return installed() != nullptr;
}

QString SupportLog::currentFilePath() {
    QMutexLocker lock(&logMutex());
    return installed() ? installed()->file.fileName() : QString();
}

QStringList SupportLog::lastLines(int count) {
    QString directory;
    int fileCount = 0;
    {
        QMutexLocker lock(&logMutex());
        if (!installed()) {
            return {};
        }
        directory = installed()->options.directory;
        fileCount = installed()->options.fileCount;
    }
    // Newest file first, each one's lines put in front of those already taken, until enough.
    QStringList lines;
    for (int index = 0; index < fileCount && lines.size() < count; ++index) {
        QFile file(rotatedPath(directory, index));
        if (!file.open(QIODevice::ReadOnly)) {
            break;
        }
        QStringList fileLines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!fileLines.isEmpty() && fileLines.back().isEmpty()) {
            fileLines.removeLast();
        }
        lines = fileLines + lines;
    }
    // Whole files were gathered, so the oldest lines are trimmed: for count 100, 30 lines in
    // pewmark.log and 400 in .1 make 430, and mid(330) keeps the last 100.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

QString SupportLog::capQuotedReplyBody(QString line) {
    // The status failure's "{status} - " and the trace's "Response [{status}]: " open a body.
    static const QRegularExpression opening(QStringLiteral(R"((?:\b[1-5]\d\d - |Response \[\d{3}\]: ))"));
    const QRegularExpressionMatch match = opening.match(line);
    if (!match.hasMatch()) {
        return line;
    }
    const qsizetype bodyStart = match.capturedEnd();
    const qsizetype bodyLength = line.size() - bodyStart;
    // A 950-character body keeps its first 200 characters and gains a note giving 950, its full
    // length; a body of exactly 200 stays whole.
    if (bodyLength > kMaxQuotedBodyLength) {
        line.truncate(bodyStart + kMaxQuotedBodyLength);
        line += QStringLiteral(" …(reply cut, %1 characters)").arg(bodyLength);
    }
    return line;
}

// Key names are kept so that a reader sees what was masked: access_key=abc&page=2 becomes
// access_key=***&page=2.
QString SupportLog::redact(QString line) {
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*"));
    static const QRegularExpression bearer(QStringLiteral("(Bearer|Token)\\s+[^\\s'\",]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jsonSecret(
        QStringLiteral("\"([A-Za-z_]*(?:token|password|access|refresh|secret|key))\"\\s*:\\s*\"[^\"]*\""),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression querySecret(
        QStringLiteral("\\b([A-Za-z_]*(?:token|password|access_key|secret))=[^&\\s'\"]*"),
        QRegularExpression::CaseInsensitiveOption);
    line.replace(jwt, QStringLiteral("<token>"));
    line.replace(bearer, QStringLiteral("\\1 ***"));
    line.replace(jsonSecret, QStringLiteral("\"\\1\":\"***\""));
    line.replace(querySecret, QStringLiteral("\\1=***"));
    return line;
}

} // namespace pewmark
