// A reader's Enter to the result on screen, in the app's own event loop with the real scanner tab
// and key filter: the keys go through the application-wide filter as the window system delivers
// them, the card is looked up in a people cache the size of a large church network's directory,
// and the clock stops when the landing pad paints the new outcome. The card field's 300 ms
// completion wait once sat in this path.

#include "input/hardware_keyboard_service.h"
#include "platform/key_capture_filter.h"
#include "screens/attendance_tab.h"
#include "state/app_state.h"
#include "store/offline_database.h"
#include "support/offline_hub.h"
#include "support/people_option.h"
#include "support/run_benchmarks.h"
#include "widgets/scan_result_display.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace pewmark {

namespace {

// Measures the time from a reader's Enter key to the landing pad's paint of that scan's outcome.
// The benchmark fills an offline people cache, shows a real attendance tab under the
// application-wide key filter, then types one card per round with synthetic key events. Only Enter
// and the event processing after it are timed. PaintWatch and the benchmark meet on the outcome's
// serial number, which has to be set before Enter is sent. This size is read when the benchmark
// body runs, so main replaces it first.
int kPeople = 100'000;

// Eight uppercase hex digits, zero-padded and distinct per person: 0 gives 04000000 and 7919 gives
// 04001EEF.
QString cardOf(int i) {
    return QStringLiteral("%1").arg(0x04000000 + i, 8, 16, QLatin1Char('0')).toUpper();
}

// Notes the first paint of the landing pad that shows the outcome numbered `awaited`.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(ScanResultDisplay* pad)
        : m_pad(pad) {
        pad->installEventFilter(this);
    }
    // Clears the previous round's stamp as well, since only an empty stamp can be filled.
    void await(std::uint64_t serial) {
        m_awaited = serial;
        m_paintedMs.reset();
    }
    std::optional<double> paintedMs() const { return m_paintedMs; }
    // Needs `clock` to have been started; paint stamps and Enter times both come from here, so
    // they can be subtracted.
    double nowMs() const { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }
    QElapsedTimer clock;

protected:
    // Runs before the pad handles the event, so the stamp marks the paint's arrival. Later paints
    // of the same outcome leave it alone, and returning false lets the pad draw as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_paintedMs && m_pad->shown() && m_pad->shown()->serial == m_awaited) {
            m_paintedMs = nowMs();
        }
        return false;
    }

private:
    const ScanResultDisplay* m_pad;
    std::uint64_t m_awaited = 0;
    std::optional<double> m_paintedMs;
};

// Delivers press and release synchronously, both with the caller's timestamp, so the key spacing
// doesn't depend on how fast the benchmark runs.
void sendKey(QWidget* target, int key, const QString& text, quint64 timestamp) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(target, &event);
    }
}

void BM_ReaderEnterToPainted(benchmark::State& state) {
    QTemporaryDir dir;
    OfflineDatabase database(dir.path() + QStringLiteral("/attendance_offline.sqlite"));
    {
        std::vector<CachedPeopleCompanion> people;
        people.reserve(static_cast<std::size_t>(kPeople));
        for (int i = 0; i < kPeople; ++i) {
            people.push_back(CachedPeopleCompanion{.id = i + 1,
                                                   .chineseName = std::optional<QString>(QStringLiteral("人%1").arg(i)),
                                                   .nfcNumber = std::optional<QString>(cardOf(i))});
        }
        // Blocks until the whole directory is stored, so no scan competes with the fill.
        QCoro::waitFor(database.cachePeople(std::move(people)));
    }
    bench::OfflineHub hub(database);
    const Church church(1, QStringLiteral("Grace"), Region(1, QStringLiteral("North"), QString(), QString()), 1,
                        QString(), QString());
    hub.state().selection().choose(church, Service(10, QStringLiteral("Sunday"), church, QString(), QString()));
    hub.state().notify();

    HardwareKeyboardService keyboard;
    KeyCaptureFilter filter(keyboard, &KeyCaptureFilter::eventTimeMs);
    qApp->installEventFilter(&filter);
    hub.session().bindKeyCapture(keyboard);
    keyboard.setOnScanStart(&KeyCaptureFilter::takeBackDeliveredKeys);
    keyboard.setOnGiveBack(&KeyCaptureFilter::giveBackToFocusedField);

    AttendanceTab tab(hub.state());
    tab.resize(1366, 768);
    tab.show();
    tab.activateWindow();
    ScanResultDisplay* pad = tab.landingPad();
    QLineEdit* field = pad->input();
    PaintWatch watch(pad);
    watch.clock.start();
    QElapsedTimer settle;
    settle.start();
    // Gives the show and activation events 200 ms to be handled before the field takes focus.
    while (settle.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    field->setFocus(Qt::OtherFocusReason);

    quint64 keyTime = 1'000'000;
    int next = 0;
    std::vector<double> enterToPaintMs;
    for (auto _ : state) {
        // Steps through the table in strides of 7919, wrapping at its end: with 100,000 people,
        // round 13 uses person 2947.
        const QString card = cardOf((next * 7919) % kPeople);
        ++next;
        state.PauseTiming();
        // This station's records of earlier rounds go, so each scan meets the same listing.
        hub.state().listing().setTodayAttendance({});
        // Puts five seconds of event time between cards. The first card's characters carry
        // 1,005,005 to 1,005,040 and its Enter 1,005,045.
        keyTime += 5'000;
        for (const QChar c : card) {
            sendKey(field, c.unicode(), QString(c), keyTime += 5);
        }
        // Expects Enter to produce the next serial in sequence, or 1 when there is no outcome yet.
        const std::uint64_t serial = (hub.state().lastOutcome() ? hub.state().lastOutcome()->serial : 0) + 1;
        watch.await(serial);
        state.ResumeTiming();
        const double enterAt = watch.nowMs();
        sendKey(field, Qt::Key_Return, QStringLiteral("\r"), keyTime += 5);
        // The five-second limit turns a scan that never paints into a reported error instead of a
        // hang.
        while (!watch.paintedMs() && watch.nowMs() - enterAt < 5'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!watch.paintedMs() || !hub.state().lastOutcome() ||
            hub.state().lastOutcome()->kind != ScanOutcome::Kind::recorded) {
            state.SkipWithError("the scan was not recorded and painted");
            break;
        }
        enterToPaintMs.push_back(*watch.paintedMs() - enterAt);
    }
    // A failed round breaks out of the loop rather than returning, so the filter is still removed
    // before the tab and keyboard are destroyed.
    qApp->removeEventFilter(&filter);
    if (!enterToPaintMs.empty()) {
        std::sort(enterToPaintMs.begin(), enterToPaintMs.end());
        // Relies on the sort above. With 100 samples, 0.5 picks index 50; the clamp keeps a
        // fraction of 1 inside the vector.
        const auto at = [&](double fraction) {
            return enterToPaintMs[std::min(enterToPaintMs.size() - 1,
                                           static_cast<std::size_t>(fraction * enterToPaintMs.size()))];
        };
        state.counters["p50_ms"] = at(0.5);
        state.counters["p95_ms"] = at(0.95);
        state.counters["max_ms"] = enterToPaintMs.back();
        state.counters["people"] = kPeople;
    }
}
BENCHMARK(BM_ReaderEnterToPainted)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
} // namespace pewmark

int main(int argc, char** argv) {
    pewmark::kPeople = pewmark::bench::takePeopleOption(argc, argv, pewmark::kPeople);
    return pewmark::bench::runWidgetBenchmarks(argc, argv);
}
