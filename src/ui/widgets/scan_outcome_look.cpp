/*
 * Polls the state hub for outcomes by serial number and holds a copy of the newest until its timer
 * runs out. A serial is marked as seen in follow() itself, so redraws that come before the delayed
 * step do not queue it twice.
 */
#include "widgets/scan_outcome_look.h"

#include <QPointer>

namespace pewmark {

ScanOutcomeLook::ScanOutcomeLook(AppState& state, Options options, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_options(options) {
    if (m_state.lastOutcome()) {
        m_seenSerial = m_state.lastOutcome()->serial;
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_shown.reset();
        Q_EMIT changed();
    });
}

void ScanOutcomeLook::follow() {
    const std::optional<ScanOutcome>& outcome = m_state.lastOutcome();
    if (!outcome || outcome->serial == m_seenSerial) {
        return;
    }
    m_seenSerial = outcome->serial;
    const ScanOutcome taken = *outcome;
    // The outcome is captured by value because the hub's may have changed by then. Starting a
    // running timer restarts it.
    QTimer::singleShot(0, this, [this, taken] {
        m_shown = taken;
        m_timer.start(taken.kind == ScanOutcome::Kind::recorded ? m_options.successDuration : m_options.noticeDuration);
        Q_EMIT changed();
    });
}

QString ScanOutcomeLook::subjectLine(const ScanOutcome& outcome) {
    if (outcome.card.isEmpty()) {
        return {};
    }
    return outcome.isHandMade() ? outcome.card : QStringLiteral("Card: %1").arg(outcome.card);
}

} // namespace pewmark
