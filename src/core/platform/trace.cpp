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
    currentSink() = sink ? std::move(sink) : TraceSink([](const QString&) {});
}

void trace(const QString& line) {
    currentSink()(line);
}

} // namespace pewmark
