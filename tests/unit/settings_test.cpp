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
    EXPECT_EQ(settings.peopleDirectoryMaxAge(), std::chrono::hours(6)) << "the default";
}

TEST_F(SettingsFiles, PeopleDirectoryMaxAgeIsASiteSettingInHours) {
    for (const auto& [value, hours] : {std::pair{"0", 0}, std::pair{" 24 ", 24}, std::pair{"720", 720}}) {
        write(site(), "[portal]\nbase_url=https://portal.example.org\npeople_search_access_key=" + kKey.toUtf8() +
                          "\npeople_directory_max_age_hours=" + value +
                          "\n[update]\nindex_url=https://u.example.org/a\n");
        const Settings settings = load();
        EXPECT_TRUE(settings.isValid()) << settings.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(settings.peopleDirectoryMaxAge(), std::chrono::hours(hours)) << value;
    }
}

TEST_F(SettingsFiles, FileBesideTheProgramWinsPerKeyAndTheUserFileFillsGaps) {
    write(site(), "[portal]\nbase_url=https://10.0.0.5:8000\npeople_search_access_key=\n");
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
        BadValue{"[update]\nindex_url=http://updates.example.org/app-archive.json\n",
                 "Invalid setting update/index_url in settings.ini: an http address is allowed only for this "
                 "computer (localhost, 127.0.0.1, ::1); use https"},
        BadValue{"[update]\nindex_url=http://10.0.0.5/app-archive.json\n",
                 "Invalid setting update/index_url in settings.ini: an http address is allowed only for this "
                 "computer (localhost, 127.0.0.1, ::1); use https"},
        BadValue{"[portal]\nbase_url=http://portal.example.org\n",
                 "Invalid setting portal/base_url in settings.ini: an http address is allowed only for this "
                 "computer (localhost, 127.0.0.1, ::1); use https"},
        BadValue{"[portal]\nbase_url=http://10.0.0.5:8000\n",
                 "Invalid setting portal/base_url in settings.ini: an http address is allowed only for this "
                 "computer (localhost, 127.0.0.1, ::1); use https"},
        BadValue{"[update]\ntrusted_public_keys=site:AAAA\n",
                 "Invalid setting update/trusted_public_keys in settings.ini: expected keyId:base64 entries"},
        BadValue{"[update]\ntrusted_public_keys=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n",
                 "Invalid setting update/trusted_public_keys in settings.ini: expected keyId:base64 entries"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs8\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs8tU\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs-t\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"},
        BadValue{"[portal]\npeople_directory_max_age_hours=-1\n",
                 "Invalid setting portal/people_directory_max_age_hours in settings.ini: expected a whole number"},
        BadValue{"[portal]\npeople_directory_max_age_hours=six\n",
                 "Invalid setting portal/people_directory_max_age_hours in settings.ini: expected a whole number"},
        BadValue{"[portal]\npeople_search_access_key=Ab3dEf6hIj9kLm2nOp5qRs\xc3\xa9t\n",
                 "Invalid setting portal/people_search_access_key in settings.ini: expected 24 letters and digits"}));

TEST_F(SettingsFiles, AnHttpPortalOrUpdateAddressIsAcceptedOnlyForThisComputer) {
    for (const char* address : {"http://127.0.0.1:8765/a.json", "http://127.9.9.9/a.json", "http://[::1]:80/a.json",
                                "http://LOCALHOST:1/a.json", "https://10.0.0.5/a.json"}) {
        SCOPED_TRACE(address);
        write(site(), QByteArray("[portal]\nbase_url=") + address + "\npeople_search_access_key=" + kKey.toUtf8() +
                          "\n[update]\nindex_url=" + address + "\n");
        const Settings settings = load();
        EXPECT_TRUE(settings.isValid()) << settings.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(settings.portalBaseUrl(), QUrl(QString::fromLatin1(address)));
        EXPECT_EQ(settings.updateIndexUrl(), QUrl(QString::fromLatin1(address)));
    }
}

TEST_F(SettingsFiles, TrustedReleaseKeysAreReadAndWithoutThemReleasesAreSaidToBeUnchecked) {
    const QByteArray base = "[portal]\nbase_url=https://portal.example.org\npeople_search_access_key=" + kKey.toUtf8() +
                            "\n[update]\nindex_url=https://updates.example.org/a.json\n";
    write(site(), base);
    EXPECT_FALSE(load().releasesAreSignatureChecked());
    EXPECT_EQ(load().releaseSignatureStatus(), QStringLiteral("releases are not signature-checked"));

    const QByteArray a(32, '\x11');
    const QByteArray b(32, '\x22');
    write(site(), base + "trusted_public_keys=site-2025:" + a.toBase64() + ", old.key_1:" + b.toBase64() + "\n");
    const Settings settings = load();
    ASSERT_TRUE(settings.isValid()) << settings.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(settings.trustedPublicKeys().size(), 2);
    EXPECT_EQ(settings.trustedPublicKeys()[0].id, QStringLiteral("site-2025"));
    EXPECT_EQ(settings.trustedPublicKeys()[0].key, a);
    EXPECT_EQ(settings.trustedPublicKeys()[1].id, QStringLiteral("old.key_1"));
    EXPECT_EQ(settings.trustedPublicKeys()[1].key, b);
    EXPECT_EQ(settings.releaseSignatureStatus(),
              QStringLiteral("releases are signature-checked (keys: site-2025, old.key_1)"));
}

TEST(TrustedPublicKeys, MalformedListsAreRefusedWhole) {
    const QString key = QString::fromLatin1(QByteArray(32, '\x33').toBase64());
    EXPECT_TRUE(Settings::parseTrustedPublicKeys(QStringLiteral("k:") + key));
    for (const QString& text : {QStringLiteral("k:") + key.left(40),                      // 30 bytes
                                QStringLiteral("k:") + key + QStringLiteral("AAAA"),      // 35 bytes
                                QStringLiteral(":") + key,                                // no id
                                QStringLiteral("k ey:") + key,                            // a space in the id
                                QStringLiteral("k:") + key + QStringLiteral(",k:") + key, // the same id twice
                                QStringLiteral("k:") + key + QStringLiteral(","),         // an empty entry
                                QStringLiteral("k:%%%%")}) {
        EXPECT_FALSE(Settings::parseTrustedPublicKeys(text)) << text.toStdString();
    }
}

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

namespace {

TEST_F(SettingsFiles, TheDirectorysCardNumberFormatIsReadAndABadOneIsReported) {
    const QByteArray base = "[portal]\nbase_url=https://portal.example.org\npeople_search_access_key=" + kKey.toUtf8() +
                            "\n[update]\nindex_url=https://updates.example.org/app-archive.json\n";
    write(site(), base);
    EXPECT_EQ(load().directoryCardFormat(), CardNumberFormat::hex) << "hex when the site names none";
    write(site(), base + "[cards]\ndirectory_format=reversed_hex\n");
    EXPECT_EQ(load().directoryCardFormat(), CardNumberFormat::reversedHex);
    write(site(), base + "[cards]\ndirectory_format=octal\n");
    const Settings bad = load();
    EXPECT_EQ(bad.directoryCardFormat(), CardNumberFormat::hex);
    EXPECT_EQ(bad.errors(), QStringList{QStringLiteral("Invalid setting cards/directory_format in settings.ini: "
                                                       "expected hex, decimal or reversed_hex")});
}

} // namespace
