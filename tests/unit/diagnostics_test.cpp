/*
 * Builds a diagnostics text from a sync error and a log line that both end in a long server reply,
 * and checks that each is cut to the quoted length.
 */
#include "platform/support_log.h"
#include "state/diagnostics.h"
#include "support/offline_store_fixture.h"

#include <gtest/gtest.h>

namespace pewmark {
namespace {

using DiagnosticsTest = test::OfflineStoreFixture;

TEST_F(DiagnosticsTest, TheLastSyncErrorAndTheLogLinesQuoteOnlyTheStartOfAReply) {
    const QString reply = QStringLiteral(R"({"chi_name":"陳大文","phone_number":"91234567"})").repeated(10);
    Diagnostics::Inputs inputs;
    inputs.lastSyncError = QStringLiteral("Failed to submit card attendance: 400 - ") + reply;
    inputs.logLines = {QStringLiteral("info pewmark.api: Login failed: 401 - ") + reply};
    inputs.now = m_clock.now();
    const QString text = test::await(Diagnostics::collect(db(), inputs));

    // The number in the marker is the size of the whole reply, 440 here (44 characters ten times),
    // not of the part left out.
    const QString cut =
        reply.left(SupportLog::kMaxQuotedBodyLength) + QStringLiteral(" …(reply cut, %1 characters)").arg(reply.size());
    EXPECT_TRUE(text.contains(QStringLiteral("Last sync error: Failed to submit card attendance: 400 - ") + cut + '\n'))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("info pewmark.api: Login failed: 401 - ") + cut + '\n'));
    EXPECT_FALSE(text.contains(reply));
}

} // namespace
} // namespace pewmark
