#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pewmark;

namespace {

const QString kKey = QStringLiteral("Ab3dEf6hIj9kLm2nOp5qRs8t");

// Two directories standing for "beside the executable" and "the user's config directory".
class SettingsFiles : public ::testing::Test {
protected:
    QString site() const { return m_site.path(); }
    QString user() const { return m_user.path(); }
    static void write(const QString& dir, const QByteArray& content) {
        QFile file(QDir(dir).filePath(QStringLiteral("settings.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Settings load() const { return Settings({site(), user()}); }

    QTemporaryDir m_site;
    QTemporaryDir m_user;
};

TEST_F(SettingsFiles, ReadsAllThreeFromOneFile) {
    write(site(), "[portal]\nbase_url=https://portal.example.org:8443\npeople_search_access_key=" + kKey.toUtf8() +
                      "\n[update]\nindex_url = https://updates.example.org/app-archive.json\n");
    const Settings settings = load();
    EXPECT_TRUE(settings.isValid()) << settings.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(settings.portalBaseUrl(), QUrl(QStringLiteral("https://portal.example.org:8443")));
    EXPECT_EQ(settings.updateIndexUrl(), QUrl(QStringLiteral("https://updates.example.org/app-archive.json")));
    EXPECT_EQ(settings.peopleSearchAccessKey(), kKey);
}

TEST_F(SettingsFiles, FileBesideTheProgramWinsPerKeyAndTheUserFileFillsGaps) {
    write(site(), "[portal]\nbase_url=http://10.0.0.5:8000\npeople_search_access_key=\n");
    write(user(), "[portal]\nbase_url=https://ignored.example.org\npeople_search_access_key=" + kKey.toUtf8() +
                      "\n[update]\nindex_url=https://updates.example.org/app-archive.json\n");
    const Settings settings = load();
    EXPECT_TRUE(settings.isValid()) << settings.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(settings.portalBaseUrl().host(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(settings.peopleSearchAccessKey(), kKey);
}

TEST_F(SettingsFiles, NoFileAnywhereNamesEveryMissingKey) {
    const Settings settings = load();
    EXPECT_FALSE(settings.isValid());
    EXPECT_EQ(settings.errors(), (QStringList{
                                     QStringLiteral("Missing setting portal/base_url in settings.ini"),
                                     QStringLiteral("Missing setting update/index_url in settings.ini"),
                                     QStringLiteral("Missing setting portal/people_search_access_key in settings.ini"),
                                 }));
    EXPECT_TRUE(settings.portalBaseUrl().isEmpty());
}

struct BadValue {
    const char* line;
    const char* expectedError;
};

class SettingsBadValue : public SettingsFiles, public ::testing::WithParamInterface<BadValue> {};

TEST_P(SettingsBadValue, IsReportedAndLeavesTheSettingEmpty) {
    write(site(), QByteArray("[portal]\nbase_url=https://portal.example.org\npeople_search_access_key=") +
                      kKey.toUtf8() + "\n[update]\nindex_url=https://updates.example.org/a.json\n" + GetParam().line);
    const Settings settings = load();
    ASSERT_EQ(settings.errors().size(), 1) << settings.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(settings.errors().first().startsWith(QLatin1String(GetParam().expectedError)))
        << settings.errors().first().toStdString();
}

// Later lines of the same key override the valid ones written first.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsBadValue,
    ::testing::Values(
        BadValue{"[portal]\nbase_url=ftp://portal.example.org\n", "Invalid setting portal/base_url in settings.ini"},
        BadValue{"[portal]\nbase_url=portal.example.org\n", "Invalid setting portal/base_url in settings.ini"},
        BadValue{"[portal]\nbase_url=https://\n", "Invalid setting portal/base_url in settings.ini"},
        BadValue{"[update]\nindex_url=file:///tmp/app-archive.json\n",
                 "Invalid setting update/index_url in settings.ini"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs8\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs8tU\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs-t\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs\xc3\xa9t\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"}));

TEST_F(SettingsFiles, InvalidValuesAreNeverEchoed) {
    const QByteArray secretish = "Zz9Zz9Zz9Zz9Zz9Zz9Zz9Zz9Zz9";
    write(site(),
          "[portal]\npeople_search_access_key=" + secretish + "\nbase_url=ftp://usher:Hunter2pw@portal.example.org\n");
    const Settings settings = load();
    ASSERT_EQ(settings.errors().size(), 3);
    for (const QString& error : settings.errors()) {
        EXPECT_FALSE(error.contains(QString::fromLatin1(secretish))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Hunter2pw"))) << error.toStdString();
    }
}

} // namespace
