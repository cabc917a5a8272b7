/*
 * Sends trace lines to one of three places: Qt's logging categories (the default), a sink
 * function, or nowhere. The choice is one process-wide TraceRoute that trace(), traceDetail() and
 * the two enabled checks consult. It has no lock, so change it only while no other thread is
 * tracing. A line given without a category gets one from the name of its caller's source file.
 */
#include "platform/trace.h"

#include <QDebug>

#include <cstring>
#include <string_view>

namespace pewmark {

// The QtInfoMsg threshold leaves debug output, and so traceDetail(), off until a logging rule
// turns it on.
Q_LOGGING_CATEGORY(lcApp, "pewmark.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApi, "pewmark.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAuth, "pewmark.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCards, "pewmark.cards", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConnectivity, "pewmark.connectivity", QtInfoMsg)
Q_LOGGING_CATEGORY(lcState, "pewmark.state", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "pewmark.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "pewmark.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "pewmark.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "pewmark.update", QtInfoMsg)

namespace {

enum class Route { logging, sink, silent };

struct TraceRoute {
    Route route = Route::logging;
    TraceSink sink;
};

TraceRoute& current() {
    static TraceRoute route;
    return route;
}

} // namespace

void setTraceSink(TraceSink sink) {
    TraceRoute& route = current();
    // An empty sink silences tracing. It must be tested before the move below, which leaves its
    // state unspecified.
    route.route = sink ? Route::sink : Route::silent;
    route.sink = std::move(sink);
}

void routeTraceToLogging() {
    current() = TraceRoute{};
}

void trace(const QString& line, const char* callerFile) {
    trace(traceCategoryForFile(callerFile), line);
}

void trace(const QLoggingCategory& category, const QString& line) {
    const TraceRoute& route = current();
    if (route.route == Route::sink) {
        route.sink(line);
    } else if (route.route == Route::logging) {
        qCInfo(category).noquote() << line;
    }
}

void traceDetail(const QLoggingCategory& category, const QString& line) {
    const TraceRoute& route = current();
    // A sink receives detail lines whatever the category's level, which is why
    // traceDetailEnabled() is true for every category then.
    if (route.route == Route::sink) {
        route.sink(line);
    } else if (route.route == Route::logging) {
        qCDebug(category).noquote() << line;
    }
}

bool traceEnabled() {
    return current().route != Route::silent;
}

bool traceDetailEnabled(const QLoggingCategory& category) {
    const TraceRoute& route = current();
    return route.route == Route::sink || (route.route == Route::logging && category.isDebugEnabled());
}

const QLoggingCategory& traceCategoryForFile(const char* path) {
    std::string_view name(path ? path : "");
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // File-name prefixes, most specific first (auth_http_client before auth_).
    static const struct {
        std::string_view prefix;
        // Q_LOGGING_CATEGORY defines functions, so the table stores those and calls only the one
        // that matches.
        const QLoggingCategory& (*category)();
    } areas[] = {
        {"api_service", lcApi},
        {"auth_http_client", lcApi},
        {"http_client", lcApi},
        {"auth_", lcAuth},
        {"login_", lcAuth},
        {"sync_engine", lcSync},
        {"offline_", lcStore},
        {"sqlite_", lcStore},
        {"app_state", lcState},
        // The state hub's slices; the listing's name would otherwise fall to the screens' area.
        {"attendance_listing", lcState},
        {"selection_state", lcState},
        {"scan_desk", lcState},
        {"people_search_state", lcState},
        {"connectivity_", lcConnectivity},
        {"hardware_keyboard", lcCards},
        {"key_capture", lcCards},
        {"update_", lcUpdate},
        {"release_", lcUpdate},
        {"installer", lcUpdate},
        {"attendance_", lcUi},
        {"main_app", lcUi},
        {"record_", lcUi},
        {"region_church", lcUi},
    };
    // The first match wins: attendance_listing.cpp gets lcState because its entry stands before
    // the shorter attendance_, which would give lcUi. Put a new longer prefix above any shorter
    // one it begins with.
    for (const auto& area : areas) {
        if (name.substr(0, area.prefix.size()) == area.prefix) {
            return area.category();
        }
    }
    // A null path also ends here, as an empty name matches no prefix.
    return lcApp();
}

} // namespace pewmark
