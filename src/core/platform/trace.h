#pragma once

#include <QString>

#include <functional>

namespace pewmark {

// The debug trace sink. Start-up silences it; tests may install one that records. Trace lines
// never carry token material.
using TraceSink = std::function<void(const QString&)>;

// An empty sink silences tracing, and traceEnabled() then says so.
void setTraceSink(TraceSink sink);
void trace(const QString& line);
// False while tracing is silenced: a caller about to build a large line (a whole reply body) asks
// first, so the shipped configuration never pays for lines nobody reads.
bool traceEnabled();

} // namespace pewmark
