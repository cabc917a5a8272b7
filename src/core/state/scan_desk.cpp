/*
 * Numbers each outcome as it is told, and publish() compares that number with the last one
 * announced, so several changes between two publishes give one signal of each kind.
 */
#include "state/scan_desk.h"

#include "models/attendance_time.h"

#include <QCoreApplication>

namespace pewmark {

QString ScanOutcome::alreadyCheckedInText(const DateTime& earlier) {
    return QCoreApplication::translate("AppState", "Already checked in at %1").arg(portalClockText(earlier));
}

void ScanDesk::tell(ScanOutcome outcome, DateTime at) {
    outcome.serial = ++m_outcomeSerial;
    outcome.at = at;
    if (outcome.kind == ScanOutcome::Kind::refused) {
        m_attendanceError = outcome.message;
    }
    m_lastOutcome = std::move(outcome);
    touch();
}

void ScanDesk::dismissRefusal() {
    m_attendanceError.reset();
    if (m_lastOutcome && m_lastOutcome->kind == ScanOutcome::Kind::refused) {
        m_lastOutcome.reset();
    }
    touch();
}

void ScanDesk::publish() {
    // A dismissed outcome counts as 0, which differs from an announced serial (they start at 1),
    // so its removal is signalled too.
    const std::uint64_t serial = m_lastOutcome ? m_lastOutcome->serial : 0;
    if (serial != m_toldSerial) {
        m_toldSerial = serial;
        Q_EMIT outcomeChanged();
    }
    if (std::exchange(m_dirty, false)) {
        Q_EMIT changed();
    }
}

} // namespace pewmark
