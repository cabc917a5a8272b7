// The real app binary on a virtual X display against portal-sim, driven by real X11 key and mouse
// events: sign in, pick the service, a reader burst into the people search field, scans while the
// server is down, and the queue drained once it is back.

#include "support/portal_sim_runner.h"
#include "support/wait.h"

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pewmark::test {
namespace {

// Upper limit for waiting on one visible step, such as a widget showing or a scan arriving.
// Caching and draining, which involve many rows, get longer limits of their own.
constexpr int kStepTimeoutMs = 60'000;

// One widget as the app last described it in probe.json. The geometry is used directly as a mouse
// position on the virtual screen, and an empty one is taken to mean that the widget can't be
// clicked yet.
struct ProbedWidget {
    QString name;
    QRect geometry;
    QString text;
    QString placeholder;
};

// The number is what gets typed; the person id is what the portal is asked about afterwards.
struct DemoCard {
    std::int64_t personId = 0;
    QString number;
};

// QTemporaryDir replaces the XXXXXX with random characters but doesn't create missing parent
// folders, so the scratch folder is made first.
QString tempParent() {
    const QString scratch = qEnvironmentVariable("PEWMARK_TEST_TMP");
    if (!scratch.isEmpty()) {
        QDir().mkpath(scratch);
        return scratch + QStringLiteral("/e2e-XXXXXX");
    }
    return QDir::tempPath() + QStringLiteral("/pewmark-e2e-XXXXXX");
}

class ScannerEndToEnd : public ::testing::Test {
protected:
    // gtest still calls TearDown() after a skip or a failed assertion here, so TearDown() has to
    // cope with processes that were never started.
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-run-session", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        ASSERT_TRUE(m_root.isValid());
        // An ASSERT inside startDisplay() only returns from that function, but the fatal failure
        // it records keeps the test body from running.
        startDisplay();
    }

    // The app is stopped before the display because its window lives there. The plain terminate
    // and kill loop then catches the display and a session wrapper that hasn't ended by itself.
    void TearDown() override {
        if (HasFailure()) {
            // What the window showed last, for the failure report.
            QFile file(m_root.filePath(QStringLiteral("probe.json")));
            if (file.open(QIODevice::ReadOnly)) {
                std::cerr << "last widget probe: " << file.readAll().toStdString() << "\n";
            }
        }
        // The app runs under dbus-run-session, which does not pass a signal on; it is ended by its own id.
        const qint64 appPid = probedPid();
        // The id comes from a file that outlives the app. Checking that the session wrapper still
        // runs avoids signalling an unrelated process that has since been given the same id.
        if (appPid > 0 && m_app.state() != QProcess::NotRunning) {
            QProcess::execute(QStringLiteral("kill"), {QString::number(appPid)});
            m_app.waitForFinished(10'000);
        }
        for (QProcess* process : {&m_app, &m_display}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5'000)) {
                    process->kill();
                    process->waitForFinished(5'000);
                }
            }
        }
    }

    void startDisplay() {
        // -displayfd: the server picks a free display number and writes it to our stdout.
        m_display.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        ASSERT_TRUE(m_display.waitForStarted(10'000));
        QByteArray out;
        QDeadlineTimer deadline(30'000);
        // The number can arrive in pieces, so output is collected until the newline: "9" alone
        // might be the start of "99". The loop also ends when the server exits or 30 seconds pass,
        // and the conversion below then reports it.
        while (!out.contains('\n') && !deadline.hasExpired() && m_display.state() == QProcess::Running) {
            m_display.waitForReadyRead(100);
            out += m_display.readAllStandardOutput();
        }
        bool ok = false;
        // "99\n" is trimmed to 99 and becomes the display name ":99". Empty output leaves `ok`
        // false.
        const int number = out.trimmed().toInt(&ok);
        ASSERT_TRUE(ok) << "Xvfb did not name its display: " << m_display.readAllStandardError().toStdString();
        m_displayName = QStringLiteral(":%1").arg(number);
    }

    // The display is set only for child processes; the test's own environment stays unchanged.
    // Valid once startDisplay() has filled in the name.
    QProcessEnvironment toolEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        return env;
    }

    // Blocks until xdotool has sent its last key, so the 30 seconds must cover the slowest typing:
    // ten characters at a delay of 300 need at most about three seconds. A failed ASSERT marks the
    // test as failed but returns only from this helper, so the caller carries on.
    void xdotool(const QStringList& args) {
        QProcess tool;
        tool.setProcessEnvironment(toolEnvironment());
        tool.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(tool.waitForFinished(30'000)) << args.join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(tool.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString() << ": "
                                      << tool.readAllStandardError().toStdString();
    }

    void startApp(int port) {
        // A copy of the binary so that only our settings.ini sits beside it (a developer's build
        // dir may hold one for the demo).
        const QString appDir = m_root.filePath(QStringLiteral("app"));
        QDir().mkpath(appDir);
        const QString appPath = appDir + QStringLiteral("/pewmark");
        // QFile::copy() refuses to overwrite an existing file.
        QFile::remove(appPath);
        ASSERT_TRUE(QFile::copy(QStringLiteral(PEWMARK_APP_BIN), appPath));
        QFile ini(appDir + QStringLiteral("/settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The first arg() fills both %1 places with the port, which leaves %2 for the access key.
        // Swapping the two calls would swap the values.
        ini.write(QStringLiteral("[portal]\nbase_url=http://127.0.0.1:%1\npeople_search_access_key=%2\n"
                                 "[update]\nindex_url=http://127.0.0.1:%1/updates/app-archive.json\n")
                      .arg(port)
                      .arg(QString::fromLatin1(PortalSimRunner::peopleSearchAccessKey))
                      .toUtf8());
        // Closed before the app starts, so the app finds the complete text on disk.
        ini.close();

        const QString home = m_root.filePath(QStringLiteral("home"));
        QProcessEnvironment env = toolEnvironment();
        // Home, config, data, cache and runtime folders all point below the temporary root, so the
        // app neither sees nor changes the state of the user running the test.
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Names the file the app writes its widgets, focus, key times and process id to; probe(),
        // keyTimes() and probedPid() read it back.
        env.insert(QStringLiteral("PEWMARK_E2E_PROBE"), m_root.filePath(QStringLiteral("probe.json")));
        // The inherited address is that of the developer's desktop session; the app is meant to
        // use the private bus that dbus-run-session brings up.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QDir().mkpath(home + QStringLiteral("/run"));
        // The XDG base directory rules require the runtime folder to be accessible to its owner
        // only.
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Must match where the app puts its store when HOME points here; storeCount() and
        // queuedInStore() open this path.
        m_storePath = home + QStringLiteral("/Documents/attendance_offline.sqlite");
        m_app.setProcessEnvironment(env);
        // The app's error output appears directly in the test log, while its standard output stays
        // with the QProcess.
        m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A fresh, unlocked keyring on a private session bus holds the signed-in session.
        m_app.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
                                    "exec \"$0\""),
                     appPath});
        // This only shows that the session wrapper was launched. The shell then replaces itself
        // with the app, whose path it receives as $0 and so needs no quoting inside the script.
        // Whether the app is ready is found out later by waiting for its widgets.
        ASSERT_TRUE(m_app.waitForStarted(10'000));
    }

    // A file that is missing or isn't complete JSON gives an empty list, the same as a window
    // without widgets, so callers poll instead of relying on one reading. `focus` is left
    // untouched when the file can't be opened.
    std::vector<ProbedWidget> probe(QString* focus = nullptr) const {
        std::vector<ProbedWidget> widgets;
        QFile file(m_root.filePath(QStringLiteral("probe.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            return widgets;
        }
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        if (focus) {
            *focus = root.value(QStringLiteral("focus")).toString();
        }
        for (const QJsonValue& value : root.value(QStringLiteral("widgets")).toArray()) {
            const QJsonObject o = value.toObject();
            // The values follow the member order of ProbedWidget. Missing numbers read as 0, which
            // makes the rectangle empty and the widget count as not shown.
            widgets.push_back({o.value(QStringLiteral("name")).toString(),
                               QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                                     o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt()),
                               o.value(QStringLiteral("text")).toString(),
                               o.value(QStringLiteral("placeholder")).toString()});
        }
        return widgets;
    }

    // The window system's times of the key presses the app saw, oldest first: (time, key).
    std::vector<std::pair<qint64, QString>> keyTimes() const {
        std::vector<std::pair<qint64, QString>> keys;
        QFile file(m_root.filePath(QStringLiteral("probe.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            return keys;
        }
        for (const QJsonValue& value :
             QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("keys")).toArray()) {
            // Each key is stored as a two-element array, the time first and the key's name second.
            const QJsonArray key = value.toArray();
            keys.emplace_back(key.at(0).toInteger(), key.at(1).toString());
        }
        return keys;
    }

    // Each paint of the scanner's result display: when, in which look, and when the outcome it
    // shows was told (wall-clock milliseconds in the app).
    struct ResultPaint {
        qint64 paintedAt = 0;
        QString look;
        qint64 outcomeAt = 0;
    };
    std::vector<ResultPaint> resultPaints() const {
        std::vector<ResultPaint> paints;
        QFile file(m_root.filePath(QStringLiteral("probe.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            return paints;
        }
        for (const QJsonValue& value :
             QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("resultPaints")).toArray()) {
            const QJsonArray paint = value.toArray();
            paints.push_back({paint.at(0).toInteger(), paint.at(1).toString(), paint.at(2).toInteger()});
        }
        return paints;
    }

    // Returns 0 when the app has written no probe, which TearDown() takes as nothing to signal.
    qint64 probedPid() const {
        QFile file(m_root.filePath(QStringLiteral("probe.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("pid")).toInteger();
    }

    // Takes the first widget of that name whatever its geometry, so a result doesn't prove that it
    // can be clicked; waitFor() adds that condition. The name peopleSearch is used for both the
    // Scanner and the Record tab, so the right tab has to be open first.
    std::optional<ProbedWidget> find(const QString& name) const {
        for (const ProbedWidget& widget : probe()) {
            if (widget.name == name) {
                return widget;
            }
        }
        return std::nullopt;
    }

    // For names that end in an id not known beforehand. Unlike find(), it passes over widgets with
    // an empty geometry.
    std::optional<ProbedWidget> findPrefix(const QString& prefix) const {
        for (const ProbedWidget& widget : probe()) {
            if (widget.name.startsWith(prefix) && !widget.geometry.isEmpty()) {
                return widget;
            }
        }
        return std::nullopt;
    }

    // Waits until the widget both exists and has a size, since a click needs a real position. A
    // timeout is recorded as a non-fatal failure and the last known or a blank widget is returned,
    // so the test continues to its next check.
    ProbedWidget waitFor(const QString& name) {
        std::optional<ProbedWidget> found;
        const bool ok = waitUntil(
            [&] {
                found = find(name);
                return found && !found->geometry.isEmpty();
            },
            kStepTimeoutMs);
        EXPECT_TRUE(ok) << name.toStdString() << " never showed";
        return found.value_or(ProbedWidget{});
    }

    QString focusName() const {
        QString focus;
        probe(&focus);
        return focus;
    }

    // Leaves the verdict to the caller: some expect success, some assert it, and focusOn() uses a
    // false result to click again.
    bool waitForFocus(const QString& name) {
        return waitUntil([&] { return focusName() == name; }, kStepTimeoutMs);
    }

    // Moving and clicking in one xdotool call leaves no gap for another command to move the
    // pointer. A widget at 100,200 of size 80 by 30 is clicked at 139,214, because QRect's centre
    // rounds down.
    void click(const ProbedWidget& widget) {
        const QPoint centre = widget.geometry.center();
        xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    // A person typing: well apart, so no run of keys looks like a card reader's burst.
    void typeSlowly(const QString& text) {
        // Keys arrive about half the given delay apart, as the matrix below shows by using 90 for
        // its 45 ms reader. So 120 means roughly 60 ms, twice the default gap limit of 30 ms.
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), text});
    }

    // What a keyboard-wedge reader sends.
    void readerBurst(const QString& card) {
        // Far below the gap limit within the number. The Return comes from a second xdotool
        // process, so the pause before it also contains that program's start.
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), card});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Signs in as the church admin and starts scanning the church's first service; returns its id.
    std::int64_t signInAndStartScanning() {
        // The church admin's assignment fixes region and church.
        click(waitFor(QStringLiteral("usernameField")));
        // Keys go to whatever has the focus, so typing before the click has taken effect would
        // lose characters or put them in another field.
        EXPECT_TRUE(waitForFocus(QStringLiteral("usernameField")));
        typeSlowly(QStringLiteral("grace_admin"));
        click(waitFor(QStringLiteral("passwordField")));
        EXPECT_TRUE(waitForFocus(QStringLiteral("passwordField")));
        typeSlowly(QStringLiteral("demo-church-2026"));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});

        // The service step: pick the first service of the church.
        std::optional<ProbedWidget> service;
        const bool shown = waitUntil(
            [&] {
                service = findPrefix(QStringLiteral("serviceCard_"));
                return service.has_value();
            },
            kStepTimeoutMs);
        EXPECT_TRUE(shown) << "no service to choose";
        if (!shown) {
            // 0 stands for failure; both tests assert that the id isn't 0 before they go on.
            return 0;
        }
        // The id is the part after the prefix: serviceCard_7 gives 7.
        const std::int64_t serviceId = service->name.mid(QStringLiteral("serviceCard_").size()).toLongLong();
        click(*service);
        click(waitFor(QStringLiteral("startScanningButton")));
        // The card field marks the scanner as ready, so a caller may scan as soon as this function
        // returns.
        waitFor(QStringLiteral("cardInput"));
        return serviceId;
    }

    // Returns the first column of the first row, or -1 when the store can't be opened or the query
    // fails. Because -1 differs from 0, a wait for an empty queue can't succeed merely because the
    // store was unreadable.
    std::int64_t storeCount(const std::string& sql) const {
        sqlite3* db = nullptr;
        std::int64_t count = -1;
        if (sqlite3_open_v2(m_storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            // The app writes to the same file while the test reads it; a locked database is
            // retried for up to two seconds before the query fails.
            sqlite3_busy_timeout(db, 2'000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                count = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        // SQLite normally hands out a handle even when opening fails, so it is closed on both
        // paths. Closing a null handle does nothing.
        sqlite3_close(db);
        return count;
    }

    // Rows in the app's local queue with this status ("pending" and "syncing" are not yet on the server).
    std::int64_t queuedInStore(const char* statusList = "'pending', 'syncing'") const {
        // The list goes into the SQL as it stands, so it must consist of quoted, comma-separated
        // literals such as "'synced'". Failures give -1, as in storeCount().
        sqlite3* db = nullptr;
        std::int64_t count = -1;
        if (sqlite3_open_v2(m_storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2'000);
            sqlite3_stmt* statement = nullptr;
            const std::string sql =
                std::string("SELECT COUNT(*) FROM pending_attendances WHERE status IN (") + statusList + ")";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                count = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }

    // Declared first and therefore destroyed last, so the folder is removed only after both
    // process objects are gone.
    QTemporaryDir m_root{tempParent()};
    QProcess m_display;
    QProcess m_app;
    QString m_displayName;
    // Empty until startApp() sets it.
    QString m_storePath;
};

// Card holders of the signed-in church, from the server's own directory.
std::vector<DemoCard> cardsOfChurch(const PortalSimRunner& sim, const std::string& churchName, std::size_t wanted) {
    // The same account that the app signs in with, so the directory shows what that user may see.
    const std::string token = sim.login("grace_admin", "demo-church-2026");
    httplib::Client client("127.0.0.1", sim.port());
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    std::vector<DemoCard> cards;
    const httplib::Result reply = client.Get("/api/people/directory/?page_size=1000", headers);
    // Reports the failure and returns an empty list; the callers' checks on the number of cards
    // then stop the test.
    if (!reply || reply->status != 200) {
        ADD_FAILURE() << "the people directory did not load: "
                      << (reply ? std::to_string(reply->status) : httplib::to_string(reply.error()));
        return cards;
    }
    const nlohmann::json page = nlohmann::json::parse(reply->body);
    for (const nlohmann::json& person : page.at("results")) {
        // Church and card number may be absent or null. Both cases end up as a JSON null, which
        // the is_string() checks below reject without throwing.
        const nlohmann::json church = person.contains("congregation") ? person.at("congregation") : nlohmann::json();
        const nlohmann::json number = person.contains("nfc_number") ? person.at("nfc_number") : nlohmann::json();
        if (church.is_string() && church.get<std::string>() == churchName && number.is_string() &&
            !number.get<std::string>().empty() && cards.size() < wanted) {
            cards.push_back(
                {person.at("people_id").get<std::int64_t>(), QString::fromStdString(number.get<std::string>())});
        }
    }
    return cards;
}

TEST_F(ScannerEndToEnd, ReaderBurstsReachTheServerOnceThroughAnOutage) {
    PortalSimRunner sim({QStringLiteral("--people"), QStringLiteral("300")});
    sim.start();
    const std::vector<DemoCard> cards = cardsOfChurch(sim, "恩典堂 Grace Church", 4);
    ASSERT_EQ(cards.size(), 4u) << "the demo data has too few card holders in church 1";
    const auto attendancesOnServer = [&] { return sim.admin("GET", "/_admin/stats").at("attendances").get<int>(); };
    const int before = attendancesOnServer();

    startApp(sim.port());
    const std::int64_t serviceId = signInAndStartScanning();
    ASSERT_NE(serviceId, 0);

    // A reader burst while the people search field has the focus.
    const ProbedWidget search = waitFor(QStringLiteral("peopleSearch"));
    click(search);
    ASSERT_TRUE(waitForFocus(QStringLiteral("peopleSearch")));
    readerBurst(cards[0].number);
    ASSERT_TRUE(waitUntil([&] { return attendancesOnServer() == before + 1; }, kStepTimeoutMs))
        << "the first scan did not reach the server";
    const std::optional<ProbedWidget> searchAfter = find(QStringLiteral("peopleSearch"));
    ASSERT_TRUE(searchAfter.has_value());
    EXPECT_TRUE(searchAfter->text.isEmpty())
        << "the card number landed in the search field: " << searchAfter->text.toStdString();
    EXPECT_FALSE(searchAfter->placeholder.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return queuedInStore() == 0; }, kStepTimeoutMs));

    // The server goes away: three more scans wait in the local queue.
    sim.kill();
    for (std::size_t i = 1; i < 4; ++i) {
        const std::int64_t queued = static_cast<std::int64_t>(i);
        readerBurst(cards[i].number);
        ASSERT_TRUE(waitUntil([&] { return queuedInStore() == queued; }, kStepTimeoutMs))
            << "scan " << i << " was not queued; " << queuedInStore() << " pending";
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<ProbedWidget> chip = find(QStringLiteral("syncStatusText"));
            return chip && (chip->text.startsWith(QStringLiteral("Offline")) || chip->text == QStringLiteral("3 pending"));
        },
        kStepTimeoutMs))
        << "the status chip shows neither Offline nor 3 pending";

    // Back on the same port and data: everything arrives, each scan once.
    sim.start();
    ASSERT_TRUE(waitUntil([&] { return queuedInStore("'synced'") == 4; }, 120'000))
        << queuedInStore() << " still waiting after the server came back";
    EXPECT_EQ(queuedInStore("'pending', 'syncing', 'failed'"), 0);
    EXPECT_EQ(attendancesOnServer(), before + 4);
    const QString today = QDateTime::currentDateTimeUtc().addSecs(8 * 3600).date().toString(Qt::ISODate);
    for (const DemoCard& card : cards) {
        const nlohmann::json count =
            sim.admin("GET", QStringLiteral("/_admin/attendance-counts?people_id=%1&service_id=%2&date=%3")
                                 .arg(card.personId)
                                 .arg(serviceId)
                                 .arg(today)
                                 .toStdString());
        EXPECT_EQ(count.at("count").get<int>(), 1) << "person " << card.personId;
    }
    EXPECT_EQ(m_app.state(), QProcess::Running) << "the app ended";
}

// A member tapped, then an unknown card right after, as real X11 bursts: the refusal replaces the
// green success display on its first paint, well within 100 ms of being told, and the success is
// never painted again.
TEST_F(ScannerEndToEnd, ARefusalEndsTheSuccessDisplayAtOnce) {
    PortalSimRunner sim({QStringLiteral("--people"), QStringLiteral("300")});
    sim.start();
    const std::vector<DemoCard> cards = cardsOfChurch(sim, "恩典堂 Grace Church", 1);
    ASSERT_EQ(cards.size(), 1u);
    const int peopleOnServer = sim.admin("GET", "/_admin/stats").at("people").get<int>();
    startApp(sim.port());
    ASSERT_NE(signInAndStartScanning(), 0);
    ASSERT_TRUE(waitUntil([&] { return storeCount("SELECT COUNT(*) FROM cached_people") >= peopleOnServer; }, 120'000));
    click(waitFor(QStringLiteral("landingPad")));
    ASSERT_TRUE(waitForFocus(QStringLiteral("cardInput")));

    const auto firstPaint = [&](const QString& look, qint64 after) -> std::optional<ResultPaint> {
        for (const ResultPaint& paint : resultPaints()) {
            if (paint.look == look && paint.outcomeAt > after) {
                return paint;
            }
        }
        return std::nullopt;
    };
    readerBurst(cards[0].number);
    std::optional<ResultPaint> success;
    ASSERT_TRUE(
        waitUntil([&] { return (success = firstPaint(QStringLiteral("recorded"), 0)).has_value(); }, kStepTimeoutMs))
        << "the member's tap was never shown as recorded";
    readerBurst(QStringLiteral("UNKNOWN0000000"));
    std::optional<ResultPaint> refusal;
    ASSERT_TRUE(
        waitUntil([&] { return (refusal = firstPaint(QStringLiteral("refused"), success->outcomeAt)).has_value(); },
                  kStepTimeoutMs))
        << "the unknown card was never shown as refused";
    // Told while the success was still up (it stays 5 s): the refusal had something to end.
    EXPECT_LT(refusal->outcomeAt - success->outcomeAt, 5'000);
    const qint64 toScreen = refusal->paintedAt - refusal->outcomeAt;
    EXPECT_GE(toScreen, 0);
    EXPECT_LE(toScreen, 100) << "the refusal took " << toScreen << " ms to reach the screen";
    // What is asserted is an absence: give the window half a second to paint anything more, and
    // the probe a few of its writes, then look at every paint since the refusal was told.
    const qint64 told = refusal->outcomeAt;
    QThread::msleep(500);
    for (const ResultPaint& paint : resultPaints()) {
        if (paint.paintedAt >= told) {
            EXPECT_NE(paint.look, QStringLiteral("recorded"))
                << "the success was painted again " << paint.paintedAt - told << " ms after the refusal";
        }
    }
    std::cout << "success told -> refusal told: " << refusal->outcomeAt - success->outcomeAt
              << " ms; refusal told -> painted: " << toScreen << " ms\n";
    EXPECT_EQ(m_app.state(), QProcess::Running) << "the app ended";
}

// What the reader test dialog measured for one pace of xdotool, from the keys' X server times.
struct MeasuredPace {
    // The value passed to xdotool, not the gap; the fields below hold what the app measured from
    // it.
    int delay = 0;
    double meanGapMs = 0;
    int longestGapMs = 0;
    QString verdict;
};

// Filled in two stages. tap() and typingRows() record what the app shows right after the keys;
// `recorded` is added at the end, once the queue has drained.
struct MatrixRow {
    QString cadence;
    QString terminator;
    QString focus;
    DemoCard card;
    QString typed;
    int queued = 0;
    // -1 until the portal has been asked, so an unanswered row can't pass for one with no
    // attendance.
    int recorded = -1;
    QString fieldText;
    QString focusAfter;
    // Marks a row typed by hand, for which the portal must have no attendance instead of one.
    bool typing = false;
};

// Readers of every pace the field has, ending with Enter, Tab or nothing, tapped while the focus is
// in each kind of field of the main window; people typing a real card number by hand at 80-150 ms a
// key. Each tap must be recorded exactly once at the portal, leave nothing in the field and keep
// the focus where it was; typing must stay typing. The 45 ms reader is taken outside the card field
// with Enter or Tab from the start, and everywhere once the reader test has saved the limit it needs.
TEST_F(ScannerEndToEnd, EveryReaderRecordsOnceWhereverTheFocusIs) {
    PortalSimRunner sim({QStringLiteral("--people"), QStringLiteral("1000")});
    sim.start();
    std::vector<DemoCard> cards = cardsOfChurch(sim, "恩典堂 Grace Church", 1000);
    // Short numbers first: the slow readers' taps take less time.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const DemoCard& a, const DemoCard& b) { return a.number.size() < b.number.size(); });
    ASSERT_GE(cards.size(), 60u) << "the demo data has too few card holders in church 1";
    const auto attendancesOnServer = [&] { return sim.admin("GET", "/_admin/stats").at("attendances").get<int>(); };
    const int peopleOnServer = sim.admin("GET", "/_admin/stats").at("people").get<int>();
    const int before = attendancesOnServer();

    startApp(sim.port());
    const std::int64_t serviceId = signInAndStartScanning();
    ASSERT_NE(serviceId, 0);
    // Cards are recognised through the local people cache.
    ASSERT_TRUE(waitUntil([&] { return storeCount("SELECT COUNT(*) FROM cached_people") >= peopleOnServer; }, 120'000))
        << storeCount("SELECT COUNT(*) FROM cached_people") << " of " << peopleOnServer << " people cached";

    const QString today = QDateTime::currentDateTimeUtc().addSecs(8 * 3600).date().toString(Qt::ISODate);
    const auto recordedFor = [&](const DemoCard& card) {
        return sim
            .admin("GET", QStringLiteral("/_admin/attendance-counts?people_id=%1&service_id=%2&date=%3")
                              .arg(card.personId)
                              .arg(serviceId)
                              .arg(today)
                              .toStdString())
            .at("count")
            .get<int>();
    };
    std::size_t nextCard = 0;
    const auto takeCard = [&]() -> DemoCard {
        EXPECT_LT(nextCard, cards.size());
        return cards.at(std::min(nextCard++, cards.size() - 1));
    };
    const auto typeAt = [&](int delay, const QString& text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delay), text});
    };
    const auto text = [&](const QString& name) {
        const std::optional<ProbedWidget> widget = find(name);
        return widget ? widget->text : QStringLiteral("<not shown>");
    };

    // The reader test: what each pace really is, measured by the app from the keys' own times.
    const auto openReaderTest = [&] {
        click(waitFor(QStringLiteral("testCardReaderButton")));
        waitFor(QStringLiteral("readerPrompt"));
    };
    const auto closeReaderTest = [&] {
        click(waitFor(QStringLiteral("readerCloseButton")));
        EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("readerPrompt")); }, kStepTimeoutMs));
    };
    int measureRun = 0;
    const auto measure = [&](int delay) {
        const QString number = QStringLiteral("TEST%1X%2").arg(++measureRun, 2, 10, QLatin1Char('0')).arg(delay);
        typeAt(delay, number + QLatin1Char('\n'));
        const bool read =
            waitUntil([&] { return text(QStringLiteral("readerNumber")) == QStringLiteral("Card number: ") + number; },
                      kStepTimeoutMs);
        EXPECT_TRUE(read) << "the reader test did not show " << number.toStdString();
        static const QRegularExpression gapPattern(
            QStringLiteral(R"(Gap per character: ([0-9.]+) ms \(longest ([0-9]+) ms\))"));
        const QRegularExpressionMatch match = gapPattern.match(text(QStringLiteral("readerGap")));
        EXPECT_TRUE(match.hasMatch()) << text(QStringLiteral("readerGap")).toStdString();
        return MeasuredPace{delay, match.captured(1).toDouble(), match.captured(2).toInt(),
                            text(QStringLiteral("readerVerdict"))};
    };
    const int readerDelays[] = {6, 26, 50, 90};
    const int typingDelays[] = {160, 300};
    std::map<int, MeasuredPace> paces;
    openReaderTest();
    for (const int delay : readerDelays) {
        paces[delay] = measure(delay);
    }
    for (const int delay : typingDelays) {
        paces[delay] = measure(delay);
    }
    // Back to the default for the first part of the matrix.
    click(waitFor(QStringLiteral("readerResetButton")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return text(QStringLiteral("readerGapLimit")) == QStringLiteral("This PC's gap limit: 30 ms (default)");
        },
        kStepTimeoutMs));
    closeReaderTest();
    const auto paceText = [&](int delay) {
        const MeasuredPace& pace = paces[delay];
        return QStringLiteral("%1 (longest %2)").arg(pace.meanGapMs, 0, 'f', 1).arg(pace.longestGapMs);
    };

    struct Focus {
        QString label;
        QString tab;
        QString widget;
    };
    const Focus focuses[] = {
        {QStringLiteral("scanner card field"), QStringLiteral("Scanner"), QStringLiteral("cardInput")},
        {QStringLiteral("people search"), QStringLiteral("Scanner"), QStringLiteral("peopleSearch")},
        {QStringLiteral("register name"), QStringLiteral("Scanner"), QStringLiteral("nameInput")},
        {QStringLiteral("record tab search"), QStringLiteral("Record"), QStringLiteral("peopleSearch")},
    };
    const auto focusOn = [&](const Focus& focus) {
        click(waitFor(QStringLiteral("mainTabBar:") + focus.tab));
        EXPECT_TRUE(waitUntil(
            [&] {
                return find(focus.tab == QStringLiteral("Record") ? QStringLiteral("recordTab")
                                                                  : QStringLiteral("landingPad"))
                    .has_value();
            },
            kStepTimeoutMs));
        click(waitFor(focus.widget));
        // The last tap's outcome can still move the column (a banner coming or going) between the
        // probe's picture and the click: look again and click once more.
        if (!waitForFocus(focus.widget)) {
            click(waitFor(focus.widget));
        }
        EXPECT_TRUE(waitForFocus(focus.widget)) << focus.widget.toStdString();
    };

    std::vector<MatrixRow> rows;
    const auto queuedFor = [&](const QString& number) {
        return storeCount("SELECT COUNT(*) FROM pending_attendances WHERE card_number = '" + number.toStdString() +
                          "'");
    };
    // Types `text` at xdotool's `delay` and returns the gaps between its keys as the app got them.
    const auto typeAndTime = [&](int delay, const QString& text, int keys) {
        const std::vector<std::pair<qint64, QString>> earlier = keyTimes();
        const qint64 since = earlier.empty() ? 0 : earlier.back().first;
        typeAt(delay, text);
        std::vector<qint64> times;
        waitUntil(
            [&] {
                times.clear();
                for (const auto& [time, key] : keyTimes()) {
                    if (time > since) {
                        times.push_back(time);
                    }
                }
                return static_cast<int>(times.size()) >= keys;
            },
            3'000);
        std::vector<qint64> gaps;
        for (std::size_t i = 1; i < times.size(); ++i) {
            gaps.push_back(times[i] - times[i - 1]);
        }
        return gaps;
    };
    const auto gapText = [](const std::vector<qint64>& gaps) {
        if (gaps.empty()) {
            return QStringLiteral("?");
        }
        double sum = 0;
        for (const qint64 gap : gaps) {
            sum += static_cast<double>(gap);
        }
        return QStringLiteral("%1 (longest %2)")
            .arg(sum / static_cast<double>(gaps.size()), 0, 'f', 1)
            .arg(*std::max_element(gaps.begin(), gaps.end()));
    };
    // The longest gap a burst may have at the app's current limit; a tap whose keys xdotool spread
    // further apart (the machine was busy) was not the reader asked for and is tapped again.
    qint64 burstLimit = 60;
    int retries = 0;
    const auto tap = [&](int delay, const Focus& focus, const QString& terminator, bool lowerCase) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (focusName() != focus.widget) {
                focusOn(focus);
            }
            const DemoCard card = takeCard();
            const QString number = lowerCase ? card.number.toLower() : card.number;
            const QString end = terminator == QStringLiteral("Enter") ? QStringLiteral("\n")
                                : terminator == QStringLiteral("Tab") ? QStringLiteral("\t")
                                                                      : QString();
            const std::vector<qint64> gaps =
                typeAndTime(delay, number + end, static_cast<int>(number.size() + end.size()));
            // Queued under the card's own spelling, whatever case the reader typed.
            waitUntil([&] { return queuedFor(card.number) >= 1; }, 8'000);
            // The field is emptied by then; the probe may still show the moment before.
            waitUntil([&] { return text(focus.widget).isEmpty(); }, 2'000);
            MatrixRow row{gapText(gaps) + (lowerCase ? QStringLiteral(", lower case") : QString()),
                          terminator,
                          focus.label,
                          card,
                          number,
                          static_cast<int>(queuedFor(card.number)),
                          -1,
                          text(focus.widget),
                          focusName()};
            const bool outOfPace = !gaps.empty() && *std::max_element(gaps.begin(), gaps.end()) > burstLimit;
            if (row.queued == 0 && outOfPace && attempt < 3) {
                ++retries;
                std::cout << "retried: " << row.cadence.toStdString() << " " << terminator.toStdString() << " in "
                          << focus.label.toStdString() << " had a gap over " << burstLimit << " ms\n";
                continue;
            }
            EXPECT_EQ(row.queued, 1) << row.cadence.toStdString() << " " << terminator.toStdString() << " in "
                                     << focus.label.toStdString() << ": card " << number.toStdString();
            EXPECT_EQ(row.fieldText, QString()) << focus.label.toStdString();
            EXPECT_EQ(row.focusAfter, focus.widget) << "the focus moved";
            rows.push_back(row);
            return;
        }
    };
    const QString terminators[] = {QStringLiteral("Enter"), QStringLiteral("Tab"), QStringLiteral("none")};
    const auto readerRows = [&](int delay) {
        for (const Focus& focus : focuses) {
            focusOn(focus);
            for (const QString& terminator : terminators) {
                tap(delay, focus, terminator, false);
            }
        }
    };
    // A person typing a real card number: it stays in the field and nothing is recorded.
    const auto typingRows = [&](const QString& setting) {
        for (const int delay : typingDelays) {
            for (const Focus& focus : {focuses[1], focuses[2]}) {
                focusOn(focus);
                const DemoCard card = takeCard();
                const std::vector<qint64> gaps = typeAndTime(delay, card.number, static_cast<int>(card.number.size()));
                // Longer than any quiet time: a burst would have ended by now.
                QThread::msleep(1'000);
                waitUntil([&] { return text(focus.widget) == card.number; }, 2'000);
                MatrixRow row{QStringLiteral("typing ") + gapText(gaps) + QStringLiteral(", ") + setting,
                              QStringLiteral("none"),
                              focus.label,
                              card,
                              card.number,
                              static_cast<int>(queuedFor(card.number)),
                              -1,
                              text(focus.widget),
                              focusName(),
                              true};
                EXPECT_EQ(row.queued, 0) << row.cadence.toStdString() << " in " << focus.label.toStdString();
                EXPECT_EQ(row.fieldText, card.number) << row.cadence.toStdString();
                rows.push_back(row);
                // Empty the field again the way a user would.
                xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
                EXPECT_TRUE(waitUntil([&] { return text(focus.widget).isEmpty(); }, kStepTimeoutMs));
            }
        }
    };

    // This PC's default gap limit.
    for (const int delay : {6, 26, 50}) {
        readerRows(delay);
    }
    tap(26, focuses[1], QStringLiteral("Enter"), true);
    typingRows(QStringLiteral("default limit"));

    // A reader slower than the limit, before anyone ran the reader test: outside the card field its
    // keys reach the field, and Enter or Tab takes the known card back out of it.
    burstLimit = 70;
    for (const Focus& focus : {focuses[1], focuses[2], focuses[3]}) {
        focusOn(focus);
        for (const QString& terminator : {QStringLiteral("Enter"), QStringLiteral("Tab")}) {
            tap(90, focus, terminator, false);
        }
    }
    // About 60 ms a key, the slowest reader taken without setup.
    tap(120, focuses[1], QStringLiteral("Enter"), false);
    burstLimit = 60;

    // The slow reader, once the reader test has saved what it needs.
    openReaderTest();
    MeasuredPace slow = measure(90);
    // A busy machine can spread one tap beyond what a reader does; the usher would tap again.
    for (int again = 0; again < 2 && !slow.verdict.startsWith(QStringLiteral("Saved: ")); ++again) {
        std::cout << "reader test tapped again after: " << slow.verdict.toStdString() << "\n";
        slow = measure(90);
    }
    EXPECT_TRUE(slow.verdict.startsWith(QStringLiteral("Saved: "))) << slow.verdict.toStdString();
    const QString savedLimit = text(QStringLiteral("readerGapLimit"));
    EXPECT_TRUE(savedLimit.endsWith(QStringLiteral("(saved)"))) << savedLimit.toStdString();
    closeReaderTest();
    burstLimit = 75;
    readerRows(90);
    tap(90, focuses[0], QStringLiteral("none"), true);
    typingRows(QStringLiteral("saved limit"));

    // Every tap reaches the portal once, and nothing else does. A scan queued while a flush runs
    // waits for the next one; "Sync now" starts it.
    click(waitFor(QStringLiteral("syncNowButton")));
    EXPECT_TRUE(waitUntil([&] { return queuedInStore() == 0; }, 150'000)) << queuedInStore() << " not synced";
    int taps = 0;
    for (MatrixRow& row : rows) {
        row.recorded = recordedFor(row.card);
        EXPECT_EQ(row.recorded, row.typing ? 0 : 1)
            << row.cadence.toStdString() << " " << row.terminator.toStdString() << " in " << row.focus.toStdString();
        taps += row.typing ? 0 : 1;
    }
    EXPECT_EQ(attendancesOnServer(), before + taps);

    std::cout << "xdotool --delay -> gap per key measured by the reader test (mean, longest), ms:\n";
    for (const auto& [delay, pace] : paces) {
        std::cout << "  --delay " << delay << ": " << paceText(delay).toStdString() << "\n";
    }
    std::cout << "after the 45 ms tap: " << savedLimit.toStdString() << "; taps retried: " << retries << "\n";
    std::cout << "| ms/key measured (mean, longest) | terminator | focus | queued | at portal | field text after | "
                 "focus after |\n";
    for (const MatrixRow& row : rows) {
        std::cout << "| " << row.cadence.toStdString() << " | " << row.terminator.toStdString() << " | "
                  << row.focus.toStdString() << " | " << row.queued << " | " << row.recorded << " | \""
                  << row.fieldText.toStdString() << "\" | " << row.focusAfter.toStdString() << " |\n";
    }
    EXPECT_EQ(m_app.state(), QProcess::Running) << "the app ended";
}

} // namespace
} // namespace pewmark::test
