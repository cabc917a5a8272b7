/*
 * Checks that setTraceSink replaces the sink that trace writes to, and that traceEnabled depends
 * on whether a sink is set, not on what the sink does with a line.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace pewmark;

TEST(Trace, SinkIsReplaceableAndNullMeansSilent) {
    QStringList lines;
    setTraceSink([&](const QString& line) { lines << line; });
    trace(QStringLiteral("one"));
    setTraceSink(nullptr);
    trace(QStringLiteral("two"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("one")});
}

TEST(Trace, OnlyASilencedTraceReportsItselfDisabled) {
    // A sink that drops lines is still a sink: a test may count calls through it.
    setTraceSink([](const QString&) {});
    EXPECT_TRUE(traceEnabled());
    setTraceSink(nullptr);
    EXPECT_FALSE(traceEnabled());
    setTraceSink({});
    EXPECT_FALSE(traceEnabled());
    QStringList lines;
    setTraceSink([&](const QString& line) { lines << line; });
    EXPECT_TRUE(traceEnabled());
    trace(QStringLiteral("back"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("back")});
    // The sink holds a reference to the local lines, so it must go before lines does.
    setTraceSink(nullptr);
}
