#pragma once

#include "services/app_state.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pewmark {

// Decides which submission outcome a screen shows for a moment: each new outcome of the state hub
// is shown for its own time (a success briefly, a refusal or an "already checked in" a little
// longer, so it can be read), and a newer one takes its place at once. Outcomes that happened
// before the screen existed are not shown.
class ScanOutcomeLook : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds successDuration{2'000};
        std::chrono::milliseconds noticeDuration{3'000};
    };

    ScanOutcomeLook(AppState& state, Options options, QObject* parent = nullptr);

    // Looks for a new outcome; call it at every redraw. A new one is taken after the current
    // redraw has finished, and changed() follows.
    void follow();
    const std::optional<ScanOutcome>& shown() const { return m_shown; }

    // The line under a refusal: which card or which hand-made submission it was about.
    static QString subjectLine(const ScanOutcome& outcome);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
    Options m_options;
    std::uint64_t m_seenSerial = 0;
    std::optional<ScanOutcome> m_shown;
    QTimer m_timer;
};

} // namespace pewmark
