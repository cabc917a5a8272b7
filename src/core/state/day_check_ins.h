#pragma once

#include "models/attendance.h"
#include "models/date_time.h"

#include <QDate>
#include <QHash>
#include <QList>

#include <cstdint>
#include <optional>

namespace pewmark {

// The portal's newest page of a listing folded into an older copy of the same listing, both newest
// first. Records the page covers replace the copy's; a copy record inside the page's time span
// that the page does not hold was deleted at the portal. Older records are kept as they were, so
// a refresh costs one page however long the day. `isWhole`: the page is the whole listing.
QList<AttendanceRecord> mergeNewestPage(const QList<AttendanceRecord>& copy, const QList<AttendanceRecord>& page,
                                        bool isWhole);

// Who is checked in to one service on one (portal) day, at every door: the portal's records of that day as
// last read, so a card scan and a hand check-in can be answered without a request.
class DayCheckIns {
public:
    // Empties it for another service or day; nothing is known until `replace` or `merge`.
    void reset(std::int64_t serviceId, QDate day);
    bool isFor(std::int64_t serviceId, QDate day) const { return m_serviceId == serviceId && m_day == day; }
    // Whether a complete read of the day has been taken since the last reset.
    bool isComplete() const { return m_isComplete; }

    // A complete read of the day, newest first.
    void replace(QList<AttendanceRecord> records);
    // The newest page of the day; false when the portal's `count` says records are missing or
    // extra beyond it, and only a complete read can tell which.
    bool merge(const QList<AttendanceRecord>& page, std::int64_t count, bool isWhole);
    // One record the portal confirmed to this station, or deleted at its request.
    void add(const AttendanceRecord& record);
    void remove(std::int64_t recordId);

    // The person's first record of the day, if any.
    std::optional<AttendanceRecord> find(std::int64_t personId) const;
    const QList<AttendanceRecord>& records() const { return m_records; }

private:
    void index();
    // Compared as instants: a local date per record per refresh was most of a refresh's cost.
    bool isOnDay(const AttendanceRecord& record) const;

    std::int64_t m_serviceId = 0;
    QDate m_day;
    std::int64_t m_startUs = 0; // the day's local midnight
    std::int64_t m_endUs = 0;   // the next day's
    bool m_isComplete = false;
    QList<AttendanceRecord> m_records;      // newest first, as the portal lists them
    QHash<std::int64_t, qsizetype> m_first; // person id -> position of the person's earliest record
};

} // namespace pewmark
