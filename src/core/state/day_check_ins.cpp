#include "state/day_check_ins.h"

#include "models/attendance_time.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace pewmark {

QList<AttendanceRecord> mergeNewestPage(const QList<AttendanceRecord>& copy, const QList<AttendanceRecord>& page,
                                        bool isWhole) {
    if (isWhole || page.isEmpty()) {
        // An empty page of a listing that has more is not a listing; keep what was known.
        return isWhole ? page : copy;
    }
    QSet<std::int64_t> onPage;
    for (const AttendanceRecord& record : page) {
        onPage.insert(record.id());
    }
    DateTime oldest = page.front().time();
    for (const AttendanceRecord& record : page) {
        oldest = std::min(oldest, record.time());
    }
    QList<AttendanceRecord> merged = page;
    for (const AttendanceRecord& record : copy) {
        // Records as old as the page's oldest may sit just past its end, so only a newer one that
        // the page lacks counts as deleted.
        if (!onPage.contains(record.id()) && record.time() <= oldest) {
            merged.append(record);
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const AttendanceRecord& a, const AttendanceRecord& b) { return a.time() > b.time(); });
    return merged;
}

void DayCheckIns::reset(std::int64_t serviceId, QDate day) {
    m_serviceId = serviceId;
    m_day = day;
    const LocalDay bounds = portalDay(day);
    m_startUs = bounds.start.microsecondsSinceEpoch();
    m_endUs = bounds.end.microsecondsSinceEpoch();
    m_isComplete = false;
    m_records.clear();
    m_first.clear();
}

void DayCheckIns::replace(QList<AttendanceRecord> records) {
    // A service's listing may hold another day's records only if the portal misread the date.
    records.removeIf([this](const AttendanceRecord& record) { return !isOnDay(record); });
    m_records = std::move(records);
    m_isComplete = true;
    index();
}

bool DayCheckIns::merge(const QList<AttendanceRecord>& page, std::int64_t count, bool isWhole) {
    QList<AttendanceRecord> merged = mergeNewestPage(m_records, page, isWhole);
    merged.removeIf([this](const AttendanceRecord& record) { return !isOnDay(record); });
    m_records = std::move(merged);
    if (isWhole) {
        m_isComplete = true;
    }
    index();
    return m_isComplete && m_records.size() == count;
}

void DayCheckIns::add(const AttendanceRecord& record) {
    if (record.id() < 1 || !isOnDay(record) || record.service().id() != m_serviceId) {
        return;
    }
    remove(record.id());
    const auto place = std::find_if(m_records.cbegin(), m_records.cend(),
                                    [&](const AttendanceRecord& other) { return other.time() < record.time(); });
    m_records.insert(place - m_records.cbegin(), record);
    index();
}

void DayCheckIns::remove(std::int64_t recordId) {
    if (m_records.removeIf([recordId](const AttendanceRecord& record) { return record.id() == recordId; }) > 0) {
        index();
    }
}

std::optional<AttendanceRecord> DayCheckIns::find(std::int64_t personId) const {
    if (personId < 1) {
        return std::nullopt;
    }
    const auto found = m_first.constFind(personId);
    if (found == m_first.cend()) {
        return std::nullopt;
    }
    return m_records[*found];
}

bool DayCheckIns::isOnDay(const AttendanceRecord& record) const {
    const std::int64_t us = record.time().microsecondsSinceEpoch();
    return us >= m_startUs && us < m_endUs;
}

void DayCheckIns::index() {
    m_first.clear();
    // Newest first, so the last position seen for a person is their first arrival.
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const std::int64_t personId = m_records[i].people().id();
        if (personId > 0) {
            m_first.insert(personId, i);
        }
    }
}

} // namespace pewmark
