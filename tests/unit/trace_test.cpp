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
