#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace pewmark {

// The areas of the log. Each is a Qt logging category ("pewmark.sync", …) whose info lines and
// above are on by default; its debug lines (the trace's details) are off unless a logging rule turns
// them on, and they never reach the support log file (see SupportLog).
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcCards)
Q_DECLARE_LOGGING_CATEGORY(lcConnectivity)
Q_DECLARE_LOGGING_CATEGORY(lcState)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

// A sink that takes every trace line in place of Qt's logging, details included: tests record
// through one. Trace lines never carry token material.
using TraceSink = std::function<void(const QString&)>;

// Replaces the route to Qt's logging with `sink`; an empty sink silences tracing, and
// traceEnabled() then says so.
void setTraceSink(TraceSink sink);
// Back to the start-up route: every line into Qt's logging under its area's category.
void routeTraceToLogging();

// An info line under the area of the calling file (sync_engine.cpp traces under pewmark.sync), so
// a line needs no category of its own. The file comes from __builtin_FILE(), which g++, clang and
// MSVC all take as a default argument; clang 14's library has no std::source_location.
void trace(const QString& line, const char* callerFile = __builtin_FILE());
void trace(const QLoggingCategory& category, const QString& line);
// A debug line: what a developer may want and support must not keep, such as a reply body, a search
// query or a request with its body.
void traceDetail(const QLoggingCategory& category, const QString& line);

// False while tracing is silenced.
bool traceEnabled();
// False unless someone reads `category`'s details: a caller about to build a large detail line (a
// whole reply body) asks first, so the shipped configuration never pays for lines nobody reads.
bool traceDetailEnabled(const QLoggingCategory& category);

// The category of the area a source file belongs to, from its file name.
const QLoggingCategory& traceCategoryForFile(const char* path);

} // namespace pewmark
