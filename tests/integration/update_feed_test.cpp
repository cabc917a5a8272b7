/*
 * Runs an update controller through check, download and install against a scripted local feed, and
 * compares its state, failure text and offer with what each feed should lead to. The fixture
 * starts with a valid index and descriptor held as JSON. A test edits them, serves them and awaits
 * a check, and the download and install tests carry on from the state that check leaves. The index
 * leads to the descriptor at /r/42/release.json, and the descriptor to the bytes at
 * /r/42/setup.exe. The server, staging directory, fake installer and exit counter come from the
 * harness and are shared by the controllers within one test.
 */
#include "support/update_feed_harness.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace pewmark;
using namespace pewmark::testing;
using Json = nlohmann::ordered_json;

namespace {

// 21 bytes repeated 500 times give 10,500 bytes. The download tests compare this size with the
// progress, the total and the offer.
const QByteArray kInstaller = QByteArray("MZ-pewmark-installer-").repeated(500);

// The running build is 1.0.0+40; the feed offers 1.2.0+42 unless a test changes it.
class UpdateFeedTest : public ::testing::Test, protected UpdateFeedHarness {
protected:
    // The descriptor is built from the same bytes that are served, so an untouched fixture
    // describes a download that passes verification. The installer is served here because
    // publish() sends only the two documents.
    void SetUp() override {
        ASSERT_TRUE(staging.isValid());
        index = feedIndex(Json::array({feedItem("1.2.0", 42)}));
        descriptor = feedDescriptor("1.2.0", 42, kInstaller);
        server.serveBytes("/r/42/setup.exe", kInstaller);
    }

    // Edits to index and descriptor come before this call. Tests that serve their own text or
    // status for a document skip it and call the server directly.
    void publish() {
        server.serve("/app-archive.json", index);
        server.serve("/r/42/release.json", descriptor);
    }

    // Publishes the feed and runs a check started from the prompt, so a failure is shown.
    std::unique_ptr<UpdateController> checkFromPrompt() {
        publish();
        auto controller = makeController();
        QCoro::waitFor(controller->check(false));
        return controller;
    }

    // googletest builds a new fixture for each test, so edits do not leak between tests. Loops
    // inside one test must restore these two from a saved copy themselves.
    Json index;
    Json descriptor;
};

// One broken rule: change edits a valid document in place, and message is the complete failure
// text, not a fragment of it.
struct DocumentCase {
    const char* name;
    std::function<void(Json&)> change;
    const char* message;
};

// Returns a reference, so edits land in the document itself. The index must already hold an items
// array, because a non-const lookup past the end of an array adds null elements instead of
// failing.
Json& item0(Json& index) {
    return index["items"][0];
}

// Each entry spoils one thing in an otherwise valid index, so the message can only come from that
// rule. Wrong type, wrong value and absence often share one message. The number 3.0 is refused
// although it equals 3, because the JSON library keeps it as a floating-point value and the rule
// wants an integer. The "not json" entry is a valid JSON string, so it fails for not being an
// object and not for its syntax.
const DocumentCase kIndexCases[] = {
    {"not json", [](Json& j) { j = "not an object"; }, "Release index must be a JSON object."},
    {"schema 2", [](Json& j) { j["schemaVersion"] = 2; }, "Release index must include schemaVersion 3."},
    {"schema absent", [](Json& j) { j.erase("schemaVersion"); }, "Release index must include schemaVersion 3."},
    {"schema as text", [](Json& j) { j["schemaVersion"] = "3"; }, "Release index must include schemaVersion 3."},
    {"schema 3.0", [](Json& j) { j["schemaVersion"] = 3.0; }, "Release index must include schemaVersion 3."},
    {"policy not object", [](Json& j) { j["supportPolicy"] = Json::array(); },
     "Release index supportPolicy must be an object."},
    {"policy without minimum",
     [](Json& j) {
         // The enforcement date is valid here, which leaves the missing minimum as the only fault.
         j["supportPolicy"] = {{"enforcedAfter", "2025-01-01T00:00:00Z"}};
     },
     "supportPolicy.minimumSupportedVersion must be a non-empty string."},
    {"policy empty minimum",
     [](Json& j) {
         // An empty minimum gets the same message as a missing one.
         j["supportPolicy"] = {{"minimumSupportedVersion", ""}, {"enforcedAfter", "2025-01-01T00:00:00Z"}};
     },
     "supportPolicy.minimumSupportedVersion must be a non-empty string."},
    {"policy without enforcement",
     [](Json& j) {
         j["supportPolicy"] = {{"minimumSupportedVersion", "1.1.0"}};
     },
     "supportPolicy.enforcedAfter must be a non-empty ISO-8601 string."},
    {"policy enforcement not a date",
     [](Json& j) {
         // Text that is present but is not a date gets the same message as a missing date.
         j["supportPolicy"] = {{"minimumSupportedVersion", "1.1.0"}, {"enforcedAfter", "next week"}};
     },
     "supportPolicy.enforcedAfter must be a non-empty ISO-8601 string."},
    {"items not a list", [](Json& j) { j["items"] = Json::object(); }, "Release index items must be an array."},
    {"item not an object", [](Json& j) { j["items"].push_back(7); }, "Release index items must be objects."},
    {"item without release", [](Json& j) { item0(j).erase("release"); },
     "Release index schema v3 items must include release."},
    {"item with empty release", [](Json& j) { item0(j)["release"] = ""; },
     "Release index schema v3 items must include release."},
    {"negative build", [](Json& j) { item0(j)["buildNumber"] = -1; },
     "Release index item buildNumber must be an integer of zero or more."},
    {"mandatory as text", [](Json& j) { item0(j)["mandatory"] = "yes"; },
     "Release index item mandatory must be a boolean."},
    {"fresh install without address",
     [](Json& j) {
         item0(j)["freshInstall"] = {{"message", "Reinstall"}};
     },
     "Release index freshInstall.downloadUrl must be a non-empty string."},
    {"rollout over 100",
     [](Json& j) {
         // 101 and the -1 below are the nearest integers outside the accepted range of 0 to 100.
         item0(j)["rollout"] = {{"percentage", 101}, {"salt", "s"}};
     },
     "Release rollout percentage must be an integer from 0 to 100."},
    {"rollout negative",
     [](Json& j) {
         item0(j)["rollout"] = {{"percentage", -1}, {"salt", "s"}};
     },
     "Release rollout percentage must be an integer from 0 to 100."},
    {"rollout fraction",
     [](Json& j) {
         // 50.5 lies inside the range, so this fails only because it is not an integer.
         item0(j)["rollout"] = {{"percentage", 50.5}, {"salt", "s"}};
     },
     "Release rollout percentage must be an integer from 0 to 100."},
    {"rollout without salt",
     [](Json& j) {
         // The salt is demanded even at 100 per cent.
         item0(j)["rollout"] = {{"percentage", 100}};
     },
     "Release rollout salt must be a non-empty string."},
    {"rollout empty salt",
     [](Json& j) {
         item0(j)["rollout"] = {{"percentage", 100}, {"salt", ""}};
     },
     "Release rollout salt must be a non-empty string."},
};

// Returns a reference into the document. Non-const lookups create what is missing, so calling this
// on a descriptor without install would add an empty one and hide the fault a test wants to show.
Json& inno(Json& d) {
    return d["install"]["inno"];
}

// The index stays valid for these entries, so the check gets as far as reading the descriptor.
// Most entries break the descriptor's own form. The last group is well formed but disagrees with
// the index, which announces 1.2.0, build 42, windows and stable. A missing buildNumber is not an
// error of form: it fails only because the index names 42, and the message then says "got none". A
// missing platform, by contrast, already fails as a matter of form.
const DocumentCase kDescriptorCases[] = {
    {"not json", [](Json& j) { j = Json::array(); }, "release.json must be a JSON object."},
    {"schema 2", [](Json& j) { j["schemaVersion"] = 2; }, "Unsupported release descriptor schema version: 2"},
    {"schema absent", [](Json& j) { j.erase("schemaVersion"); }, "Unsupported release descriptor schema version: none"},
    {"no package id", [](Json& j) { j.erase("packageId"); }, "release.json packageId must be a non-empty string."},
    {"empty version", [](Json& j) { j["version"] = ""; }, "release.json version must be a non-empty string."},
    {"negative build", [](Json& j) { j["buildNumber"] = -3; },
     "release.json buildNumber must be an integer of zero or more."},
    {"no platform", [](Json& j) { j.erase("platform"); }, "release.json platform must be a non-empty string."},
    {"no artifact", [](Json& j) { j.erase("artifact"); }, "release.json artifact must be an object."},
    {"unknown artifact kind", [](Json& j) { j["artifact"]["kind"] = "exe"; },
     "release.json artifact.kind must be one of zip, dmg, pkgInstaller, innoInstaller."},
    {"no artifact url", [](Json& j) { j["artifact"].erase("url"); },
     "release.json artifact.url must be a non-empty string."},
    {"upper-case sha256",
     [](Json& j) { j["artifact"]["sha256"] = QString::fromStdString(j["artifact"]["sha256"]).toUpper().toStdString(); },
     "release.json artifact.sha256 must be 64 lower-case hexadecimal characters."},
    {"short sha256", [](Json& j) { j["artifact"]["sha256"] = "abc123"; },
     "release.json artifact.sha256 must be 64 lower-case hexadecimal characters."},
    {"no length", [](Json& j) { j["artifact"].erase("length"); },
     "release.json artifact.length must be an integer of zero or more."},
    {"negative length", [](Json& j) { j["artifact"]["length"] = -1; },
     "release.json artifact.length must be an integer of zero or more."},
    {"no install", [](Json& j) { j.erase("install"); }, "release.json install must be an object."},
    {"no strategy", [](Json& j) { j["install"].erase("strategy"); },
     "release.json install.strategy must be a non-empty string."},
    {"installer with zip strategy", [](Json& j) { j["install"]["strategy"] = "zip"; },
     "release.json install.strategy must be innoInstaller for an innoInstaller artifact."},
    {"installer without inno", [](Json& j) { j["install"].erase("inno"); },
     "release.json install.inno must be an object."},
    {"no silent args", [](Json& j) { inno(j)["silentArgs"] = Json::array(); },
     "release.json install.inno.silentArgs must be a non-empty list of strings containing /VERYSILENT or /SILENT."},
    {"silent args not silent", [](Json& j) { inno(j)["silentArgs"] = {"/NORESTART"}; },
     "release.json install.inno.silentArgs must be a non-empty list of strings containing /VERYSILENT or /SILENT."},
    {"log file with backslash", [](Json& j) { inno(j)["logFileName"] = "..\\..\\startup.log"; },
     "release.json install.inno.logFileName must be a simple file name without a slash or a backslash."},
    {"log file with slash", [](Json& j) { inno(j)["logFileName"] = "logs/install.log"; },
     "release.json install.inno.logFileName must be a simple file name without a slash or a backslash."},
    {"inherit directory as text", [](Json& j) { inno(j)["inheritInstallDirectory"] = "true"; },
     "release.json install.inno.inheritInstallDirectory must be a boolean."},
    {"unknown elevation", [](Json& j) { inno(j)["requiresElevation"] = "sometimes"; },
     "release.json install.inno.requiresElevation must be one of auto, always, never."},
    {"authenticode required without thumbprints",
     [](Json& j) {
         // Requiring a signature without listing a thumbprint is refused, since there would be
         // nothing to compare with.
         inno(j)["authenticode"] = {{"required", true}};
     },
     "release.json install.inno.authenticode.sha256Thumbprints must be 64-character hexadecimal strings, at least "
     "one when required."},
    {"authenticode thumbprint too short",
     [](Json& j) {
         // A listed thumbprint is checked even when required is false: ABCD has 4 characters
         // instead of 64.
         inno(j)["authenticode"] = {{"required", false}, {"sha256Thumbprints", {"ABCD"}}};
     },
     "release.json install.inno.authenticode.sha256Thumbprints must be 64-character hexadecimal strings, at least "
     "one when required."},
    {"empty minimum os",
     [](Json& j) {
         j["minimumOS"] = {{"windows", ""}};
     },
     "release.json minimumOS must map system names to non-empty strings."},
    {"delta without from version",
     [](Json& j) {
         // The outer braces make an array and the next pair makes the one object in it. With one
         // level fewer the pairs would become a single object instead of a list. All members but
         // fromVersion are valid.
         j["deltaArtifacts"] = {
             {{"kind", "bsdiff"}, {"url", "d.bin"}, {"sha256", std::string(64, 'a')}, {"length", 1}}};
     },
     "release.json deltaArtifacts fromVersion must be a non-empty string."},
    {"delta of unknown kind",
     [](Json& j) {
         // Complete except for the kind, so the entry cannot fail for a missing member.
         j["deltaArtifacts"] = {{{"fromVersion", "1.1.0"},
                                 {"kind", "xdelta"},
                                 {"url", "d.bin"},
                                 {"sha256", std::string(64, 'a')},
                                 {"length", 1}}};
     },
     "release.json deltaArtifacts kind must be bsdiff."},
    {"signature without value",
     [](Json& j) {
         j["signature"] = {{"algorithm", "ed25519"}, {"publicKeyId", "k1"}};
     },
     "release.json signature.value must be a non-empty string."},
    {"generated at not a date", [](Json& j) { j["generatedAt"] = "March"; },
     "release.json generatedAt must be an ISO-8601 string."},
    // The descriptor must be the release the index announced.
    {"version differs", [](Json& j) { j["version"] = "1.2.1"; },
     "release.json version does not match app-archive.json: expected 1.2.0, got 1.2.1."},
    {"build differs", [](Json& j) { j["buildNumber"] = 43; },
     "release.json buildNumber does not match app-archive.json: expected 42, got 43."},
    {"build missing", [](Json& j) { j.erase("buildNumber"); },
     "release.json buildNumber does not match app-archive.json: expected 42, got none."},
    {"platform differs", [](Json& j) { j["platform"] = "macos"; },
     "release.json platform does not match app-archive.json: expected windows, got macos."},
    {"channel differs", [](Json& j) { j["channel"] = "beta"; },
     "release.json channel does not match app-archive.json: expected stable, got beta."},
};

} // namespace

// The index is reset from the saved copy before each case, as otherwise the faults would pile up
// and an earlier one would decide the message. The message must also reach the report text.
TEST_F(UpdateFeedTest, EachBrokenIndexRuleFailsTheCheckWithItsMessage) {
    const Json valid = index;
    for (const DocumentCase& c : kIndexCases) {
        // All cases share the assertions below, so the trace is what tells which case failed.
        SCOPED_TRACE(c.name);
        index = valid;
        c.change(index);
        auto controller = checkFromPrompt();
        EXPECT_EQ(controller->state(), UpdateState::Failed);
        EXPECT_EQ(controller->failure().toStdString(), c.message);
        EXPECT_EQ(controller->report().toText().contains(QString::fromUtf8(c.message)), true);
    }
}

// Works like the index test above, but changes only the descriptor and leaves the fixture's index
// as it is.
TEST_F(UpdateFeedTest, EachBrokenDescriptorRuleFailsTheCheckWithItsMessage) {
    const Json valid = descriptor;
    for (const DocumentCase& c : kDescriptorCases) {
        SCOPED_TRACE(c.name);
        descriptor = valid;
        c.change(descriptor);
        auto controller = checkFromPrompt();
        EXPECT_EQ(controller->state(), UpdateState::Failed);
        EXPECT_EQ(controller->failure().toStdString(), c.message);
    }
}

// Puts many optional parts into one feed, each in a form the rules accept. A rule that became too
// strict would turn the state to Failed, and the failure text is printed with the assertion.
TEST_F(UpdateFeedTest, OptionalPartsInTheirValidFormsAreAccepted) {
    // The date has no zone suffix and is still accepted. The minimum of 0.9.0 is below the running
    // 1.0.0, so the policy does not apply even though its date has passed.
    index["supportPolicy"] = {{"minimumSupportedVersion", "0.9.0"}, {"enforcedAfter", "2025-01-01T00:00:00"}};
    item0(index)["rollout"] = {{"percentage", 100}, {"salt", "wave-1"}};
    // Upper-case digits are allowed in a thumbprint, unlike in artifact.sha256, where the table
    // above expects them to be refused.
    inno(descriptor)["authenticode"] = {{"required", true}, {"sha256Thumbprints", {std::string(64, 'F')}}};
    // This minimum is met, while the requirements test below uses 10.0.22000 and gets no offer.
    // The system version the harness reports must therefore stay between the two.
    descriptor["minimumOS"] = {{"windows", "10.0.17763"}};
    descriptor["deltaArtifacts"] = {{{"fromVersion", "1.1.0"},
                                     {"kind", "bsdiff"},
                                     {"url", "d.bin"},
                                     {"sha256", std::string(64, 'a')},
                                     {"length", 9}}};
    descriptor["signature"] = {{"algorithm", "ed25519"}, {"publicKeyId", "k1"}, {"value", "c2ln"}};
    // Settings for another kind of package may stand beside the inno ones.
    descriptor["install"]["macosDmg"] = Json::object();
    // generatedAt may be left out. Only a value that is present and is not a date is refused.
    descriptor.erase("generatedAt");
    auto controller = checkFromPrompt();
    EXPECT_EQ(controller->state(), UpdateState::UpdateAvailable) << controller->failure().toStdString();
    EXPECT_EQ(controller->offer().version, QStringLiteral("1.2.0"));
    EXPECT_EQ(controller->offer().appName, QStringLiteral("Pewmark Scanner"));
    EXPECT_EQ(controller->offer().downloadLength, kInstaller.size());
    EXPECT_FALSE(controller->offer().supportPolicyApplies);
}

// Covers which item is picked: platform, channel and rollout must let it through, its build must
// be above the running 40, and the highest build wins whatever the order in the list. An index
// that offers nothing ends in NoUpdate, not in Failed.
TEST_F(UpdateFeedTest, ANewerReleaseIsChosenByTheFilterAndTheNewestWins) {
    struct ChoiceCase {
        const char* name;
        Json items;
        const char* offered; // null: nothing is offered
    };
    // The same salt is used at 50 and at 100 per cent. This controller falls outside the first
    // share and inside the second, so the pair shows that the percentage is applied.
    Json rollout50 = feedItem("1.2.0", 42);
    rollout50["rollout"] = {{"percentage", 50}, {"salt", "wave"}};
    Json rollout100 = feedItem("1.2.0", 42);
    rollout100["rollout"] = {{"percentage", 100}, {"salt", "wave"}};
    Json linux42 = feedItem("1.2.0", 42);
    linux42["platform"] = "linux";
    Json beta42 = feedItem("1.2.0", 42);
    beta42["channel"] = "beta";
    Json short42 = feedItem("1.2.0", 42);
    // With buildNumber gone, the number in shortVersion takes its place: 42 is above 40, so the
    // item is offered.
    short42.erase("buildNumber");
    short42["shortVersion"] = 42;
    Json older = feedItem("9.9.9", 39); // the build number decides, not the version name
    const ChoiceCase cases[] = {
        {"41 and 42 over 40", Json::array({feedItem("1.1.0", 41), feedItem("1.2.0", 42)}), "1.2.0"},
        {"42 listed first", Json::array({feedItem("1.2.0", 42), feedItem("1.1.0", 41)}), "1.2.0"},
        {"rollout at 50 per cent", Json::array({rollout50}), nullptr},
        {"rollout at 100 per cent", Json::array({rollout100}), "1.2.0"},
        {"another system", Json::array({linux42}), nullptr},
        {"another channel", Json::array({beta42}), nullptr},
        {"short version as build number", Json::array({short42}), "1.2.0"},
        {"same build", Json::array({feedItem("1.0.0", 40)}), nullptr},
        {"older build with a higher name", Json::array({older}), nullptr},
        {"no items", Json::array(), nullptr},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        index = feedIndex(c.items);
        // Each build that can be picked gets its own descriptor, with the version its item
        // carries: 9.9.9 for 39, 1.1.0 for 41 and 1.2.0 for 42. A wrong choice among these then
        // shows up as a wrong offer and not as a failed fetch.
        for (int build : {39, 40, 41, 42}) {
            const std::string version = build == 41 ? "1.1.0" : (build == 39 ? "9.9.9" : "1.2.0");
            server.serve("/r/" + std::to_string(build) + "/release.json", feedDescriptor(version, build, kInstaller));
        }
        server.serve("/app-archive.json", index);
        auto controller = makeController();
        QCoro::waitFor(controller->check(false));
        if (c.offered) {
            EXPECT_EQ(controller->state(), UpdateState::UpdateAvailable) << controller->failure().toStdString();
            // Turning the offer into a std::string makes the comparison one of text, not of
            // pointers.
            EXPECT_EQ(controller->offer().version.toStdString(), c.offered);
        } else {
            EXPECT_EQ(controller->state(), UpdateState::NoUpdate);
            EXPECT_EQ(controller->lastMessage(), QStringLiteral("No update is available."));
        }
    }
}

// With no build number in the item, the version names are compared: 1.0.1 is above 1.0.0 and is
// offered. The descriptor drops its number too, so that both documents still agree.
TEST_F(UpdateFeedTest, VersionNamesDecideWhenAnItemHasNoBuildNumber) {
    Json item = feedItem("1.0.1", 42);
    item.erase("buildNumber");
    index = feedIndex(Json::array({item}));
    descriptor = feedDescriptor("1.0.1", 42, kInstaller);
    descriptor.erase("buildNumber");
    publish();
    auto newer = makeController();
    QCoro::waitFor(newer->check(false));
    EXPECT_EQ(newer->state(), UpdateState::UpdateAvailable) << newer->failure().toStdString();

    // The running version now equals the offered 1.0.1, so nothing is newer. Build 40 plays no
    // part, because the feed gives no number to compare it with.
    auto same = makeController(QStringLiteral("windows"), QStringLiteral("1.0.1"), 40);
    QCoro::waitFor(same->check(false));
    EXPECT_EQ(same->state(), UpdateState::NoUpdate);
}

// Passing true marks a check nobody asked for. The same broken index that gives Failed from the
// prompt leaves the state Idle and failure() empty here, and the reason is kept only in
// lastMessage().
TEST_F(UpdateFeedTest, TheCheckAtStartFailsQuietly) {
    index["schemaVersion"] = 2;
    publish();
    auto controller = makeController();
    QCoro::waitFor(controller->check(true));
    EXPECT_EQ(controller->state(), UpdateState::Idle);
    EXPECT_TRUE(controller->failure().isEmpty());
    EXPECT_EQ(controller->lastMessage(), QStringLiteral("Release index must include schemaVersion 3."));
}

TEST_F(UpdateFeedTest, AnUnreachableFeedFailsTheCheck) {
    // No descriptor is served, since the check ends at the index.
    server.serve("/app-archive.json", "gone", 503, "text/plain");
    auto controller = makeController();
    QCoro::waitFor(controller->check(false));
    EXPECT_EQ(controller->state(), UpdateState::Failed);
    EXPECT_EQ(controller->failure(), QStringLiteral("Release index could not be fetched: HTTP 503"));
}

// Three addresses are tested in the order the controller meets them, and each message names the
// address at fault. The remote hosts are placeholders that a refused address never needs to reach.
TEST_F(UpdateFeedTest, PlainHttpBeyondThisComputerIsRefusedForTheIndexTheDescriptorAndTheDownload) {
    const QString httpsOnly = QStringLiteral(" must use https; plain http is allowed only for this computer.");
    const QUrl elsewhere(QStringLiteral("http://updates.example.org/app-archive.json"));
    auto indexElsewhere = makeControllerAt(elsewhere);
    QCoro::waitFor(indexElsewhere->check(false));
    EXPECT_EQ(indexElsewhere->failure(), QStringLiteral("Release index address") + httpsOnly);

    item0(index)["release"] = "http://updates.example.org/r/42/release.json";
    auto descriptorElsewhere = checkFromPrompt();
    EXPECT_EQ(descriptorElsewhere->failure(), QStringLiteral("Release descriptor address") + httpsOnly);

    // The index must be made valid again first. With the remote release address still in place,
    // the check would stop at the descriptor address and never get to the download address.
    index = feedIndex(Json::array({feedItem("1.2.0", 42)}));
    descriptor["artifact"]["url"] = "http://downloads.example.org/setup.exe";
    auto downloadElsewhere = checkFromPrompt();
    // The download address is judged during the check, before download() is called, so a release
    // with a refused address is not offered at all.
    EXPECT_EQ(downloadElsewhere->state(), UpdateState::Failed);
    EXPECT_EQ(downloadElsewhere->failure(), QStringLiteral("Release download address") + httpsOnly);
    EXPECT_TRUE(downloadElsewhere->offer().version.isEmpty());
}

// A feed document nested far too deep is refused before any rule reads it: writing such a value
// into a message used to exhaust the stack. Documents larger than a feed can be are cut off.
TEST_F(UpdateFeedTest, FeedDocumentsNestedTooDeepOrTooLargeFailTheCheck) {
    // The brackets are balanced, so the text is valid JSON and can be refused only for its depth,
    // far beyond the limit of 64.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    std::string deepDescriptor = descriptor.dump();
    // The value is spliced into the text, so no JSON value of that depth is built in the test. The
    // search string is 17 characters long and relies on dump() writing no space after the colon.
    // If it were not found, replace() would throw.
    deepDescriptor.replace(deepDescriptor.find("\"schemaVersion\":3"), 17, "\"schemaVersion\":" + deep);
    std::string deepIndex = index.dump();
    // The same splice, with a search string of 19 characters.
    deepIndex.replace(deepIndex.find("\"appName\":\"Pewmark\""), 19, "\"appName\":" + deep);
    struct Case {
        const char* name;
        std::string index;
        std::string descriptor;
        const char* message;
        // Not a type the server compresses, so the bytes on the wire are the bytes of the document.
        std::string indexType = "application/json";
    };
    // The last index is 5 MiB of spaces. Spaces alone are not a JSON object either, so the "too
    // large" message shows that the size is judged before the content.
    const Case cases[] = {
        {"deep descriptor", index.dump(), deepDescriptor,
         "release.json must be a JSON object. (nested deeper than 64 levels)"},
        {"deep index", deepIndex, descriptor.dump(),
         "Release index must be a JSON object. (nested deeper than 64 levels)"},
        {"index larger than a feed", std::string(5 * 1024 * 1024, ' '), descriptor.dump(),
         "Release index is too large.", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/app-archive.json", c.index, 200, c.indexType);
        server.serve("/r/42/release.json", c.descriptor);
        auto controller = makeController();
        QCoro::waitFor(controller->check(false));
        EXPECT_EQ(controller->state(), UpdateState::Failed);
        EXPECT_EQ(controller->failure().toStdString(), c.message);
    }
}

// Fixes the order of precedence. A fresh install decides the state even under an enforced policy,
// an enforced policy comes next, and otherwise the update is simply available. The mandatory flag
// is separate from the state and is set by the item or by an enforced policy.
TEST_F(UpdateFeedTest, TheStateFollowsFreshInstallThenThePolicyThenTheItem) {
    struct StateCase {
        const char* name;
        std::function<void(Json& index)> change;
        UpdateState state;
        bool mandatory;
        // True when the running version is below the policy's minimum, even before the enforcement
        // date.
        bool policyApplies;
    };
    // The harness clock stands at 2025-06-01T12:00:00Z, as the report test shows. May is therefore
    // already enforced and July is not, and the running 1.0.0 is below the minimum of 1.1.0 in
    // both.
    const Json policyPast = {{"minimumSupportedVersion", "1.1.0"}, {"enforcedAfter", "2025-05-01T00:00:00Z"}};
    const Json policyFuture = {{"minimumSupportedVersion", "1.1.0"}, {"enforcedAfter", "2025-07-01T00:00:00Z"}};
    // The minimum equals the running version, which counts as met, so the past date has no effect.
    const Json policyMet = {{"minimumSupportedVersion", "1.0.0"}, {"enforcedAfter", "2025-05-01T00:00:00Z"}};
    const Json fresh = {{"downloadUrl", "https://example.org/setup"}, {"message", "Please reinstall."}};
    const StateCase cases[] = {
        {"plain", [](Json&) {}, UpdateState::UpdateAvailable, false, false},
        {"mandatory item", [](Json& j) { item0(j)["mandatory"] = true; }, UpdateState::UpdateAvailable, true, false},
        {"policy not yet enforced", [&](Json& j) { j["supportPolicy"] = policyFuture; }, UpdateState::UpdateAvailable,
         false, true},
        {"policy enforced", [&](Json& j) { j["supportPolicy"] = policyPast; }, UpdateState::BlockedBySupportPolicy,
         true, true},
        {"policy met by this version", [&](Json& j) { j["supportPolicy"] = policyMet; }, UpdateState::UpdateAvailable,
         false, false},
        {"fresh install", [&](Json& j) { item0(j)["freshInstall"] = fresh; }, UpdateState::FreshInstallRequired, false,
         false},
        {"fresh install under an enforced policy",
         [&](Json& j) {
             // Both reasons are present: the fresh install sets the state, while the policy still
             // makes the offer mandatory.
             item0(j)["freshInstall"] = fresh;
             j["supportPolicy"] = policyPast;
         },
         UpdateState::FreshInstallRequired, true, true},
        {"mandatory fresh install",
         [&](Json& j) {
             item0(j)["freshInstall"] = fresh;
             item0(j)["mandatory"] = true;
         },
         UpdateState::FreshInstallRequired, true, false},
    };
    const Json valid = index;
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        index = valid;
        c.change(index);
        auto controller = checkFromPrompt();
        EXPECT_EQ(controller->state(), c.state) << controller->failure().toStdString();
        EXPECT_EQ(controller->offer().mandatory, c.mandatory);
        EXPECT_EQ(controller->isMandatory(), c.mandatory);
        EXPECT_EQ(controller->offer().supportPolicyApplies, c.policyApplies);
    }
}

// An unmet requirement is not an error: the descriptor is valid, and the check ends in NoUpdate
// instead of Failed. The descriptor is restored before each change so that one requirement is
// tested at a time.
TEST_F(UpdateFeedTest, AReleaseWhoseRequirementsThisVersionMissesOffersNothing) {
    const Json valid = descriptor;
    for (const auto& change : std::vector<std::function<void(Json&)>>{
             [](Json& d) { d["minimumUpdaterVersion"] = "1.1.0"; },
             [](Json& d) {
                 d["minimumOS"] = {{"windows", "10.0.22000"}};
             },
         }) {
        descriptor = valid;
        change(descriptor);
        auto controller = checkFromPrompt();
        EXPECT_EQ(controller->state(), UpdateState::NoUpdate);
    }
}

// The skipped version is remembered by the controller, not on disk. A second check on the same
// controller still offers nothing, while a new controller, standing for the next start, offers the
// release again.
TEST_F(UpdateFeedTest, ASkippedVersionIsHeldBackForThisRunOnly) {
    publish();
    auto controller = makeController();
    QCoro::waitFor(controller->check(false));
    ASSERT_EQ(controller->state(), UpdateState::UpdateAvailable);
    controller->skipVersion();
    EXPECT_EQ(controller->state(), UpdateState::NoUpdate);
    QCoro::waitFor(controller->check(false));
    EXPECT_EQ(controller->state(), UpdateState::NoUpdate);

    auto nextRun = makeController();
    QCoro::waitFor(nextRun->check(true));
    EXPECT_EQ(nextRun->state(), UpdateState::UpdateAvailable);
}

// skipVersion() has no effect on a mandatory offer, so the state stays as the check left it.
TEST_F(UpdateFeedTest, AMandatoryUpdateCannotBeSkipped) {
    item0(index)["mandatory"] = true;
    auto controller = checkFromPrompt();
    controller->skipVersion();
    EXPECT_EQ(controller->state(), UpdateState::UpdateAvailable);
}

// Follows the whole path: check, download, staged file, launch, exit. The exit must come only
// after the launch, so the counter is read both before and after install().
TEST_F(UpdateFeedTest, AVerifiedDownloadIsHandedToTheInstallerWithItsSilentArguments) {
    auto controller = checkFromPrompt();
    QList<qint64> progress;
    // Connected after the check, so only the download is recorded. The signal also announces other
    // changes of state, hence the filter on Downloading.
    QObject::connect(controller.get(), &UpdateController::changed, [&] {
        if (controller->state() == UpdateState::Downloading) {
            progress << controller->receivedBytes();
        }
    });
    QCoro::waitFor(controller->download());
    // An assertion that ends the test, because everything below needs a staged file.
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall) << controller->report().toText().toStdString();
    EXPECT_EQ(controller->totalBytes(), kInstaller.size());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), kInstaller.size());
    QFile staged(controller->stagedFile());
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), kInstaller);
    EXPECT_EQ(exits, 0);

    EXPECT_TRUE(controller->install());
    EXPECT_EQ(installer.launches, 1);
    EXPECT_EQ(installer.program, QDir::toNativeSeparators(controller->stagedFile()));
    // The log is written beside the staged installer, and its argument follows the silent
    // arguments taken from the descriptor.
    const QString log = QDir::toNativeSeparators(staging.filePath(QStringLiteral("updates/install.log")));
    EXPECT_EQ(installer.arguments, (QStringList{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                                QStringLiteral("/NORESTART"), QStringLiteral("/LOG=") + log}));
    EXPECT_EQ(exits, 1);
}

// Each case must leave no staged path and no file behind, and install() must then refuse. The fake
// installer is shared by the cases, so its count of zero covers the earlier ones too.
TEST_F(UpdateFeedTest, ADownloadThatDoesNotMatchTheReleaseIsRefusedAndDeleted) {
    struct ArtifactCase {
        const char* name;
        QByteArray served;
        int status;
    };
    QByteArray tampered = kInstaller;
    // Only one byte changes and the length stays at 10,500, so the checksum is what gives this
    // case away. The next two are one byte short and four bytes long.
    tampered[100] = 'X';
    const ArtifactCase cases[] = {
        {"tampered", tampered, 200},
        {"shorter", kInstaller.left(kInstaller.size() - 1), 200},
        {"longer", kInstaller + "tail", 200},
        {"missing", QByteArray("not found"), 404},
    };
    for (const ArtifactCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the good installer that SetUp() put at this address.
        server.serve("/r/42/setup.exe", c.served.toStdString(), c.status, "application/octet-stream");
        auto controller = checkFromPrompt();
        QCoro::waitFor(controller->download());
        EXPECT_EQ(controller->state(), UpdateState::Failed);
        EXPECT_EQ(controller->failure(), QStringLiteral("Download failed."));
        EXPECT_TRUE(controller->stagedFile().isEmpty());
        EXPECT_TRUE(QDir(staging.filePath(QStringLiteral("updates"))).isEmpty());
        EXPECT_FALSE(controller->install());
        EXPECT_EQ(installer.launches, 0);
    }
}

// The file is verified again at install time. A check made only after the download would miss a
// change made while the release waits for the restart.
TEST_F(UpdateFeedTest, AStagedReleaseChangedBeforeRestartIsNotRun) {
    auto controller = checkFromPrompt();
    QCoro::waitFor(controller->download());
    ASSERT_EQ(controller->state(), UpdateState::ReadyToInstall);
    {
        // The inner scope closes the file, which flushes the write before install() reads it.
        QFile staged(controller->stagedFile());
        ASSERT_TRUE(staged.open(QIODevice::ReadWrite));
        staged.seek(10);
        // Overwrites 4 bytes in place, so the size still matches and only the content differs.
        staged.write("evil");
    }
    EXPECT_FALSE(controller->install());
    EXPECT_EQ(controller->state(), UpdateState::Failed);
    EXPECT_EQ(controller->failure(), QStringLiteral("Install failed."));
    EXPECT_EQ(installer.launches, 0);
    EXPECT_EQ(exits, 0);
}

TEST_F(UpdateFeedTest, AnInstallerThatDoesNotStartLeavesTheAppRunning) {
    // Makes the fake installer report a failed start. The app must then not exit, or the user
    // would be left with neither the old version running nor the new one being installed.
    installer.started = false;
    auto controller = checkFromPrompt();
    QCoro::waitFor(controller->download());
    EXPECT_FALSE(controller->install());
    EXPECT_EQ(controller->failure(), QStringLiteral("Install failed."));
    EXPECT_EQ(exits, 0);
    // The installer's own error goes to the report, while failure() keeps the general message.
    EXPECT_TRUE(controller->report().toText().contains(QStringLiteral("refused by the test")));
}

#ifndef Q_OS_WIN
TEST_F(UpdateFeedTest, OffWindowsTheRunningSystemNameIsUsedAndInstallingIsRefused) {
    EXPECT_NE(runningPlatformName(), QStringLiteral("windows"));
    publish();
    // The feed's only item is for windows, so a controller using the real system name finds
    // nothing for itself.
    auto native = makeController(runningPlatformName());
    QCoro::waitFor(native->check(false));
    EXPECT_EQ(native->state(), UpdateState::NoUpdate);

    // This calls the real system installer and not the fake one from the harness.
    const InstallLaunch launch = SystemInstaller::instance().launch(QStringLiteral("/bin/true"), {});
    EXPECT_FALSE(launch.started);
    EXPECT_EQ(launch.error, QStringLiteral("Installing updates is not supported on this system."));
}
#endif

// The controller is built by hand so that its address can carry a token and a user name, which the
// report must then leave out along with the host.
TEST_F(UpdateFeedTest, TheReportNamesTheFailureAndKeepsAddressesAndTokensOut) {
    server.serve("/app-archive.json", "{}", 500, "application/json");
    UpdateControllerOptions options;
    options.platformName = QStringLiteral("windows");
    // Leaves the awaited check below as the only one, and the fixed clock makes the "Generated"
    // line predictable.
    options.checkOnStart = false;
    options.clock = &clock;
    QUrl url = server.url("/app-archive.json");
    url.setQuery(QStringLiteral("token=s3cr3t-token"));
    url.setUserName(QStringLiteral("feeduser"));
    UpdateController controller(url, QStringLiteral("1.0.0"), 40, options);
    QCoro::waitFor(controller.check(false));
    const QString text = controller.report().toText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Update Problem Report\n")));
    for (const char* field :
         {"Generated: 2025-06-01T12:00:00Z", "Platform: windows", "Channel: stable", "App version: 1.0.0+40",
          "Offered version: none", "Failure: Release index could not be fetched: HTTP 500", "Recent diagnostics:"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(field))) << field << "\n" << text.toStdString();
    }
    // Searching for the first part of the token also catches a report that shows it cut short.
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("feeduser")));
    EXPECT_FALSE(text.contains(QStringLiteral("127.0.0.1")));
}

TEST_F(UpdateFeedTest, AControllerDestroyedDuringADownloadStopsCleanly) {
    server.serveBytes("/r/42/setup.exe", kInstaller);
    auto controller = checkFromPrompt();
    // Unlike download(), this is not awaited. It returns with the state at Downloading and the
    // transfer unfinished, which is the moment the test needs.
    controller->startDownload();
    EXPECT_EQ(controller->state(), UpdateState::Downloading);
    controller.reset();
    // Delivers events still queued from the transfer now that the controller is gone. A callback
    // that still used it would show up here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QDir(staging.filePath(QStringLiteral("updates"))).isEmpty());
}
