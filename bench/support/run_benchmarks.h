#pragma once

#include "theme/app_theme.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace pewmark::bench {

// Runs the benchmarks the command line asks for, under whatever application object the caller made.
inline int runSpecifiedBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The body of a benchmark binary's main: the store's and the state hub's tasks resume on an event
// loop, so the benchmarks run under an application object.
inline int runBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return runSpecifiedBenchmarks(argc, argv);
}

// The same for benchmarks that draw widgets: an offscreen widget application in the app's theme.
inline int runWidgetBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    AppTheme::lightTheme().apply(app);
    return runSpecifiedBenchmarks(argc, argv);
}

} // namespace pewmark::bench
