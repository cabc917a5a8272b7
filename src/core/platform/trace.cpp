#include "platform/trace.h"

#include <QDebug>

namespace pewmark {

namespace {
TraceSink& currentSink() {
    static TraceSink sink = [](const QString& line) { qDebug().noquote() << line; };
    return sink;
}
} // namespace

void setTraceSink(TraceSink sink) {
    currentSink() = std::move(sink);
}

void trace(const QString& line) {
    if (const TraceSink& sink = currentSink()) {
        sink(line);
    }
}

bool traceEnabled() {
    return static_cast<bool>(currentSink());
}

} // namespace pewmark
