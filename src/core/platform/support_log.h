#pragma once

#include <QString>
#include <QStringList>

namespace pewmark {

// The log a volunteer sends to support: every info, warning and error line of Qt's logging (the
// trace's areas and Qt's own messages) appended to pewmark.log in the app's data directory, kept to
// a few files of bounded size. Debug lines never reach the file, whatever the logging rules say,
// because they may carry reply bodies and search queries; every line is also cleared of anything
// shaped like a token, bearer header, password or access key before it is written.
//
// The file is written from whichever thread logs, under a lock, and flushed per line so that the
// lines before a crash are kept.
class SupportLog {
public:
    static constexpr const char* kFileName = "pewmark.log";

    struct Options {
        QString directory;
        // Past this size the file is renamed pewmark.log.1 (the older ones shifting up) and a new one begun.
        qint64 maxFileBytes = 1'000'000;
        // pewmark.log and its renamed predecessors, together.
        int fileCount = 5;
        // A longer line is cut here, so that no whole reply ever lands in the file.
        int maxLineLength = 2'000;
    };

    // How much of a reply body a status failure ("…: 400 - {body}") may quote in the file or in the
    // diagnostics: enough to tell the portal's complaint, too little to hold a page of people.
    static constexpr int kMaxQuotedBodyLength = 200;

    // "logs" in the app's local data directory (%LOCALAPPDATA%\Pewmark\Pewmark Scanner\logs).
    static QString defaultDirectory();

    // Starts writing to `options.directory` (created if missing) and installs the message handler;
    // messages still go on to the handler that was there before. False if the folder cannot be made.
    static bool install(const Options& options);
    // Stops writing and puts the earlier handler back.
    static void uninstall();
    static bool isInstalled();

    // The path of the file being written; empty when not installed.
    static QString currentFilePath();
    // The last `count` lines across the current file and its predecessors, oldest first.
    static QStringList lastLines(int count);

    // `line` with token-shaped text, bearer headers and password or key values masked.
    static QString redact(QString line);
    // `line` with the reply body it quotes after a status ("…: 409 - {body}", "Response [200]: {body}")
    // cut to kMaxQuotedBodyLength characters; a body runs to the end of the line.
    static QString capQuotedReplyBody(QString line);
};

} // namespace pewmark
