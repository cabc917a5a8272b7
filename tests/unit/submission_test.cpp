#include "models/submission.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace pewmark {
namespace {

// Each kind's stored columns are the queue file's format: stores written by earlier versions hold
// exactly these, so both ways must give them.
TEST(Submission, EachKindGoesToItsStoredColumnsAndBackUnchanged) {
    const struct {
        const char* name;
        Submission submission;
        SubmissionRow row;
    } cases[] = {
        {"card",
         CardSubmission{.cardNumber = "04A1B2C3", .displayName = "陳大文"},
         {.submissionType = "card", .cardNumber = "04A1B2C3", .displayName = "陳大文"}},
        {"card without a name",
         CardSubmission{.cardNumber = "04A1B2C3"},
         {.submissionType = "card", .cardNumber = "04A1B2C3"}},
        {"card read as nothing", CardSubmission{.cardNumber = ""}, {.submissionType = "card", .cardNumber = ""}},
        {"manual",
         ManualSubmission{.peopleId = 42, .displayName = "Ann Lee"},
         {.submissionType = "manual", .peopleId = 42, .displayName = "Ann Lee"}},
        {"manual without a name", ManualSubmission{.peopleId = 42}, {.submissionType = "manual", .peopleId = 42}},
        {"new person",
         NewPersonSubmission{.chineseName = "新朋友", .displayName = "新朋友"},
         {.submissionType = "new_person", .chineseName = "新朋友", .displayName = "新朋友"}},
        {"new person with a phone",
         NewPersonSubmission{.chineseName = "王", .phoneNumber = "9123 4567", .displayName = "王"},
         {.submissionType = "new_person", .chineseName = "王", .phoneNumber = "9123 4567", .displayName = "王"}},
        {"deletion", DeletionSubmission{.targetServerId = 9001}, {.submissionType = "delete", .targetServerId = 9001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toRow(c.submission), c.row);
        EXPECT_EQ(fromRow(c.row), c.submission);
    }
}

// Another program or an earlier version may have filled columns the kind does not use.
TEST(Submission, ColumnsTheKindDoesNotUseAreIgnored) {
    EXPECT_EQ(fromRow({.submissionType = "card",
                       .cardNumber = "0499",
                       .peopleId = 7,
                       .chineseName = "x",
                       .targetServerId = 3,
                       .displayName = "Shown"}),
              Submission(CardSubmission{.cardNumber = "0499", .displayName = "Shown"}));
    EXPECT_EQ(fromRow({.submissionType = "delete", .cardNumber = "0499", .targetServerId = 3, .displayName = "x"}),
              Submission(DeletionSubmission{.targetServerId = 3}));
}

// The sync engine fails such a row with this message once its attempts are used up.
TEST(Submission, ARowWithoutASubmissionIsRefusedWithWhatIsWrong) {
    const struct {
        const char* name;
        SubmissionRow row;
        const char* message;
    } cases[] = {
        {"a kind this version does not know",
         {.submissionType = "teleport", .cardNumber = "0499"},
         "Unknown submission type: teleport"},
        {"no kind at all", {.submissionType = ""}, "Unknown submission type: "},
        {"a kind's name in another case",
         {.submissionType = "Card", .cardNumber = "0499"},
         "Unknown submission type: Card"},
        {"a card without its number",
         {.submissionType = "card", .displayName = "Ann"},
         "Missing card_number for card submission"},
        {"a check-in by hand without the person",
         {.submissionType = "manual", .displayName = "Ann"},
         "Missing people_id for manual submission"},
        {"a new person without a name",
         {.submissionType = "new_person", .phoneNumber = "912"},
         "Missing chinese_name for new_person submission"},
        {"a deletion without its record",
         {.submissionType = "delete"},
         "Missing target_server_id for delete submission"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            fromRow(c.row);
            ADD_FAILURE() << "read as a submission";
        } catch (const UnreadableSubmission& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Submission, TheQueuedRecordShowsHowThePortalWillRecordItAndUnderWhichName) {
    EXPECT_EQ(checkInMethodOf(CardSubmission{.cardNumber = "0499", .displayName = "Ann"}), "nfc_card");
    EXPECT_EQ(checkInMethodOf(ManualSubmission{.peopleId = 1}), "manual");
    EXPECT_EQ(checkInMethodOf(NewPersonSubmission{.chineseName = "王"}), "manual");
    EXPECT_THROW(checkInMethodOf(DeletionSubmission{.targetServerId = 1}), std::logic_error);

    EXPECT_EQ(displayNameOf(CardSubmission{.cardNumber = "0499", .displayName = "Ann"}), QStringLiteral("Ann"));
    EXPECT_EQ(displayNameOf(ManualSubmission{.peopleId = 1}), std::nullopt);
    EXPECT_EQ(displayNameOf(NewPersonSubmission{.chineseName = "王", .displayName = "王"}), QStringLiteral("王"));
    EXPECT_EQ(displayNameOf(DeletionSubmission{.targetServerId = 1}), std::nullopt);
}

} // namespace
} // namespace pewmark
