#include "sync/sync_failure.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pewmark {

void PrintTo(const SyncDecision& decision, std::ostream* out) {
    *out << "{row " << static_cast<int>(decision.row) << ", flush " << static_cast<int>(decision.flush) << ", \""
         << decision.lastError.toStdString() << "\"}";
}

namespace {

using Caught = SyncFailure::Caught;
using Flush = SyncDecision::Flush;
using Row = SyncDecision::Row;

const QString kServerError = QStringLiteral("Server error, will retry later");
const QString kNetworkError = QStringLiteral("Network error, will retry later");
const QString kUntrusted = QStringLiteral("The server's certificate is not trusted, will retry later");

struct Case {
    const char* name;
    SyncFailure failure;
    SyncDecision expected;
};

// One row per way a submission can fail, in the order the queue's failure rules list them.
TEST(SyncFailureTest, ClassifiesEveryFailure) {
    const Case cases[] = {
        // A client error counts: pending with one more attempt, until the third fails the row.
        {"401 is the session, not the row",
         {Caught::portalAnswer, 401, false, 2},
         {Row::retry, Flush::stop, QStringLiteral("The portal did not accept the session, will retry later")}},
        {"400, first attempt", {Caught::portalAnswer, 400, false, 0}, {Row::countAttempt, Flush::next, {}}},
        {"499, second attempt", {Caught::portalAnswer, 499, false, 1}, {Row::countAttempt, Flush::next, {}}},
        {"404, third attempt", {Caught::portalAnswer, 404, false, 2}, {Row::fail, Flush::next, {}}},
        {"409, past the limit", {Caught::portalAnswer, 409, false, 7}, {Row::fail, Flush::next, {}}},
        // Any other answer: back to pending as it was, and the flush stops.
        {"500", {Caught::portalAnswer, 500, false, 0}, {Row::retry, Flush::stop, kServerError}},
        {"503 on the third attempt", {Caught::portalAnswer, 503, false, 2}, {Row::retry, Flush::stop, kServerError}},
        {"399", {Caught::portalAnswer, 399, false, 0}, {Row::retry, Flush::stop, kServerError}},
        {"no status in the message",
         {Caught::portalAnswer, std::nullopt, false, 0},
         {Row::retry, Flush::stop, kServerError}},
        // A deletion that did not reach the portal: never a client error, whatever digits it carries.
        {"portal unreached", {Caught::portalUnreached, 404, false, 2}, {Row::retry, Flush::stop, kServerError}},
        // A row that can never be sent counts, so it ends failed instead of holding up the queue.
        {"malformed row", {Caught::malformedRow, std::nullopt, false, 0}, {Row::countAttempt, Flush::next, {}}},
        {"malformed row, third attempt", {Caught::malformedRow, std::nullopt, false, 2}, {Row::fail, Flush::next, {}}},
        // The store could not take the answer: sent again under the same key, and the usher hears of it.
        {"store", {Caught::store, std::nullopt, false, 2}, {Row::retry, Flush::stopOnStore, {}}},
        // No answer at all.
        {"socket or time-out", {Caught::transport, std::nullopt, false, 2}, {Row::retry, Flush::stop, kNetworkError}},
        {"untrusted certificate", {Caught::transport, std::nullopt, true, 0}, {Row::retry, Flush::stop, kUntrusted}},
        {"unreadable reply", {Caught::other, std::nullopt, false, 2}, {Row::retry, Flush::stop, kNetworkError}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifySyncFailure(c.failure), c.expected) << c.name;
    }
}

} // namespace
} // namespace pewmark
