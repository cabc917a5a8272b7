#include "platform/support_log.h"
#include "platform/trace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class SupportLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        routeTraceToLogging();
    }
    void TearDown() override {
        SupportLog::uninstall();
        setTraceSink({});
    }
    bool install(qint64 maxFileBytes = 1'000'000, int fileCount = 5) {
        SupportLog::Options options;
        options.directory = dir.filePath(QStringLiteral("logs"));
        options.maxFileBytes = maxFileBytes;
        options.fileCount = fileCount;
        return SupportLog::install(options);
    }
    QString logPath(const char* name) const { return dir.filePath(QStringLiteral("logs/") + QLatin1String(name)); }

    QTemporaryDir dir;
};

TEST_F(SupportLogTest, InfoLinesReachTheFileUnderTheirAreaAndDetailsNever) {
    ASSERT_TRUE(install());
    trace(lcSync(), QStringLiteral("Sync of queue row 4 failed: 400"));
    traceDetail(lcApi(), QStringLiteral("Response [200]: {\"chinese_name\":\"王小明\"}"));
    qCWarning(lcStore).noquote() << "offline store: disk full";

    const QString text = fileText(SupportLog::currentFilePath());
    EXPECT_TRUE(text.contains(QStringLiteral(" info pewmark.sync: Sync of queue row 4 failed: 400\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" warning pewmark.store: offline store: disk full\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("王小明")));

    // Turning the details on for a developer's console still keeps them out of the file.
    QLoggingCategory::setFilterRules(QStringLiteral("pewmark.api.debug=true"));
    EXPECT_TRUE(traceDetailEnabled(lcApi()));
    traceDetail(lcApi(), QStringLiteral("Response [200]: {\"chinese_name\":\"王小明\"}"));
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(traceDetailEnabled(lcApi()));
    EXPECT_FALSE(fileText(SupportLog::currentFilePath()).contains(QStringLiteral("王小明")));
}

TEST_F(SupportLogTest, AFileThatWouldPassItsSizeIsRenamedAndOnlyTheNewestFilesAreKept) {
    ASSERT_TRUE(install(1'000, 3));
    // Some 90 bytes a line: about 11 lines a file, 60 lines fill more than three files.
    for (int i = 0; i < 60; ++i) {
        trace(lcApp(), QStringLiteral("line %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(20, QLatin1Char('x')));
    }
    const QStringList files = QDir(dir.filePath(QStringLiteral("logs"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("pewmark.log"), QStringLiteral("pewmark.log.1"),
                                  QStringLiteral("pewmark.log.2")}));
    for (const QString& name : files) {
        EXPECT_LE(QFileInfo(dir.filePath(QStringLiteral("logs/") + name)).size(), 1'000) << name.toStdString();
    }
    EXPECT_TRUE(fileText(logPath("pewmark.log")).contains(QStringLiteral("line 059")));
    EXPECT_FALSE(fileText(logPath("pewmark.log.2")).contains(QStringLiteral("line 000")));

    // The last lines read across the files, oldest first and ending with the newest.
    const QStringList last = SupportLog::lastLines(25);
    ASSERT_EQ(last.size(), 25);
    EXPECT_TRUE(last.front().contains(QStringLiteral("line 035"))) << last.front().toStdString();
    EXPECT_TRUE(last.back().contains(QStringLiteral("line 059")));
}

TEST_F(SupportLogTest, ALongLineIsCutSoNoWholeReplyLands) {
    ASSERT_TRUE(install());
    trace(lcApi(), QStringLiteral("Error: ") + QString(10'000, QLatin1Char('y')));
    const QString text = fileText(SupportLog::currentFilePath());
    EXPECT_LT(text.size(), 2'200);
    EXPECT_TRUE(text.contains(QStringLiteral("…(cut)")));
}

TEST_F(SupportLogTest, AQuotedReplyBodyIsCappedInTheFile) {
    ASSERT_TRUE(install());
    const QString people =
        QStringLiteral(R"({"results":[{"chi_name":"陳大文","phone_number":"91234567"}]})").repeated(20);
    trace(lcSync(),
          QStringLiteral("Error submitting card attendance: Failed to submit card attendance: 400 - ") + people);
    const QString text = fileText(SupportLog::currentFilePath());
    EXPECT_TRUE(text.contains(QStringLiteral("400 - ") + people.left(SupportLog::kMaxQuotedBodyLength) +
                              QStringLiteral(" …(reply cut, %1 characters)").arg(people.size())))
        << text.toStdString();
    EXPECT_LT(text.size(), 400);
}

TEST(SupportLogCap, CutsTheBodyAfterAStatusAndNothingElse) {
    const QString body(250, QLatin1Char('b'));
    const QString capped = QString(200, QLatin1Char('b')) + QStringLiteral(" …(reply cut, 250 characters)");
    const struct {
        QString line;
        QString expected;
    } cases[] = {
        {QStringLiteral("Login failed: 401 - ") + body, QStringLiteral("Login failed: 401 - ") + capped},
        {QStringLiteral("Failed to fetch people: ApiException: Failed to fetch people: 500 - ") + body,
         QStringLiteral("Failed to fetch people: ApiException: Failed to fetch people: 500 - ") + capped},
        {QStringLiteral("Response [200]: ") + body, QStringLiteral("Response [200]: ") + capped},
        // A short body, and a line without a status, stay whole.
        {QStringLiteral("Failed to fetch regions: 404 - {\"detail\":\"Not found.\"}"),
         QStringLiteral("Failed to fetch regions: 404 - {\"detail\":\"Not found.\"}")},
        {QStringLiteral("Cached 2025 people - ") + body, QStringLiteral("Cached 2025 people - ") + body},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SupportLog::capQuotedReplyBody(c.line), c.expected) << c.line.left(60).toStdString();
    }
}

TEST(SupportLogRedact, MasksEverySecretShape) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"Authorization: Bearer abc.def-ghi", "Authorization: Bearer ***"},
        {"saved eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl end", "saved <token> end"},
        {R"({"access":"a.b.c","refresh":"d.e.f","username":"alice"})",
         R"({"access":"***","refresh":"***","username":"alice"})"},
        {R"({"password": "hunter22"})", R"({"password":"***"})"},
        {"GET /api/people/?search=ann&access_key=Tk4people2search0key9ABC&page=2",
         "GET /api/people/?search=ann&access_key=***&page=2"},
        {"form username=alice&password=hunter22", "form username=alice&password=***"},
        {"Sync of queue row 4 failed: 400 - {\"detail\":\"Unknown card\"}",
         "Sync of queue row 4 failed: 400 - {\"detail\":\"Unknown card\"}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SupportLog::redact(QString::fromUtf8(c.line)), QString::fromUtf8(c.expected)) << c.line;
    }
}

TEST(TraceArea, TheCallingFileNamesTheCategory) {
    const struct {
        const char* file;
        const char* category;
    } cases[] = {
        {"/src/core/sync/sync_engine.cpp", "pewmark.sync"},
        {"C:\\src\\core\\portal\\auth_http_client.cpp", "pewmark.api"},
        {"src/core/portal/auth_service.cpp", "pewmark.auth"},
        {"src/core/state/app_state_people.cpp", "pewmark.state"},
        {"src/core/state/attendance_listing.cpp", "pewmark.state"},
        {"src/ui/screens/attendance_history_panel.cpp", "pewmark.ui"},
        {"src/core/store/offline_database.cpp", "pewmark.store"},
        {"src/ui/views/main_app.cpp", "pewmark.ui"},
        {"src/app/main.cpp", "pewmark.app"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(traceCategoryForFile(c.file).categoryName(), c.category) << c.file;
    }
}

} // namespace
} // namespace pewmark
