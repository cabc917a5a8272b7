#pragma once

#include <QString>

#include <functional>

namespace pewmark {

// The debug trace sink. Start-up replaces it by a function that does nothing; tests may install
// one that records. Trace lines never carry token material.
using TraceSink = std::function<void(const QString&)>;

void setTraceSink(TraceSink sink);
void trace(const QString& line);

} // namespace pewmark
