// The records panel with a big service's day listed: what one sync swap costs the window (the
// placeholder of the newest scan replaced by the portal's copy, within a second of every online
// scan), and the longest stall of the UI thread while an usher scrolls through the whole list.

#include "platform/trace.h"
#include "screens/attendance_history_panel.h"
#include "state/app_state.h"
#include "store/offline_database.h"
#include "support/offline_hub.h"
#include "support/run_benchmarks.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace pewmark {

namespace {

constexpr int kRecords = 2'000;
const QString kMethod = QStringLiteral("nfc_card");

const Church& church() {
    static const Church value(1, QStringLiteral("Grace"), Region(1, QStringLiteral("North"), QString(), QString()), 1,
                              QString(), QString());
    return value;
}

const Service& service() {
    static const Service value(10, QStringLiteral("Sunday"), church(), QString(), QString());
    return value;
}

Person person(int i) {
    return Person(Person::Fields{.id = i + 1,
                                 .chineseName = QStringLiteral("會友%1").arg(i),
                                 .englishName = QStringLiteral("Member %1").arg(i)});
}

// A panel the size of the scanner tab's, shown, with `kRecords` of today listed: the newest is a
// queued scan, the rest the portal's.
struct ListedPanel {
    QTemporaryDir dir;
    OfflineDatabase database{dir.path() + QStringLiteral("/attendance_offline.sqlite")};
    bench::OfflineHub hub{database};
    std::unique_ptr<AttendanceHistoryPanel> panel;
    DateTime start = DateTime::fromQDateTime(QDateTime(QDate::currentDate(), QTime(12, 0)));

    ListedPanel() {
        hub.state().selection().choose(church(), service());
        hub.state().listing().setPortalAttendanceCount(2'000);
        QList<AttendanceRecord> fetched;
        for (int i = 1; i < kRecords; ++i) {
            fetched.append(AttendanceRecord(100'000 + i, person(i), service(), start.addSeconds(-i), kMethod));
        }
        hub.state().listing().setFetchedAttendance(std::move(fetched));
        hub.state().listing().setTodayAttendance({AttendanceRecord(-1, person(0), service(), start, kMethod)});
        hub.state().notify();
        panel = std::make_unique<AttendanceHistoryPanel>(hub.state(), AttendanceHistoryPanel::Options{});
        panel->resize(760, 900);
        panel->show();
        settle();
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
        panel->recordsList()->viewport()->repaint();
    }
};

void BM_RecordsPanelRedrawAfterSyncSwap(benchmark::State& state) {
    ListedPanel listed;
    AttendanceListing& listing = listed.hub.state().listing();
    std::int64_t rowId = 1;
    for (auto _ : state) {
        // The engine's swap: the newest row's placeholder becomes the portal's record. Each round
        // first queues the next placeholder (untimed), so every round is a real change.
        if (rowId > 1) {
            state.PauseTiming();
            listing.queue(AttendanceRecord(-rowId, person(0), service(), listed.start, kMethod));
            listed.hub.state().notify();
            listed.settle();
            state.ResumeTiming();
        }
        listing.confirm(rowId, AttendanceRecord(900'000 + rowId, person(0), service(), listed.start, kMethod));
        listed.hub.state().notify();
        listed.settle();
        ++rowId;
    }
}
BENCHMARK(BM_RecordsPanelRedrawAfterSyncSwap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecordsPanelScrollThroughTheDay(benchmark::State& state) {
    ListedPanel listed;
    QScrollBar* bar = listed.panel->recordsList()->verticalScrollBar();
    double longestMs = 0;
    for (auto _ : state) {
        bar->setValue(0);
        listed.settle();
        // A wheel notch at a time, each step painted before the next, as a hand scrolls.
        for (int value = 0; value <= bar->maximum(); value += 120) {
            QElapsedTimer step;
            step.start();
            bar->setValue(value);
            listed.settle();
            longestMs = std::max(longestMs, static_cast<double>(step.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["longest_step_ms"] = longestMs;
    state.counters["steps"] = static_cast<double>(bar->maximum() / 120 + 1);
}
BENCHMARK(BM_RecordsPanelScrollThroughTheDay)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    pewmark::setTraceSink([](const QString&) {});
    return pewmark::bench::runWidgetBenchmarks(argc, argv);
}
