#pragma once

#include "models/attendance.h"
#include "models/date_time.h"
#include "models/service.h"
#include "platform/clock.h"
#include "state/selection_state.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace pewmark {

class OfflineDatabase;

// The attendance listing slice of the state hub: the portal's records of the chosen service and
// day (fetched, page by page), this station's own records (queued placeholders and the portal's
// records that replaced them), the day, the search, the paging and the count, and the refusals.
//
// Row changes are told as they happen (recordQueued, recordSynced, recordRemoved, recordsAdded),
// so a list view changes only its rows. A change that makes another listing (another day or
// search, a new first page, this station's records read back from the queue) is told by
// listingReplaced at the next publish(); flags, paging and errors by changed().
class AttendanceListing final : public QObject {
    Q_OBJECT
public:
    explicit AttendanceListing(const Clock& clock, QObject* parent = nullptr)
        : QObject(parent)
        , m_clock(clock) {}

    const std::optional<DateTime>& selectedDate() const { return m_selectedDate; }
    int currentPage() const { return m_currentPage; }
    int portalAttendanceCount() const { return m_portalAttendanceCount; }
    const std::optional<QString>& nextPageUrl() const { return m_nextPageUrl; }
    bool hasMorePages() const { return m_hasMorePages; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool isLoadingAttendance() const { return m_isLoadingAttendance; }
    const std::optional<QString>& attendanceSearchQuery() const { return m_attendanceSearchQuery; }
    const std::optional<QString>& deleteAttendanceError() const { return m_deleteAttendanceError; }

    void setSelectedDate(std::optional<DateTime> value) {
        m_selectedDate = std::move(value);
        replaced();
    }
    void setCurrentPage(int value) {
        m_currentPage = value;
        touch();
    }
    void setPortalAttendanceCount(int value) {
        m_portalAttendanceCount = value;
        touch();
    }
    void setNextPageUrl(std::optional<QString> value) {
        m_nextPageUrl = std::move(value);
        touch();
    }
    void setHasMorePages(bool value) {
        m_hasMorePages = value;
        touch();
    }
    void setIsLoadingMore(bool value) {
        m_isLoadingMore = value;
        touch();
    }
    void setIsLoadingAttendance(bool value) {
        m_isLoadingAttendance = value;
        touch();
    }
    void setAttendanceSearchQuery(std::optional<QString> value) {
        m_attendanceSearchQuery = std::move(value);
        replaced();
    }
    void setDeleteAttendanceError(std::optional<QString> value) {
        m_deleteAttendanceError = std::move(value);
        touch();
    }

    // The portal's records of the listing as fetched.
    const QList<AttendanceRecord>& fetchedAttendance() const { return m_fetchedAttendance; }
    // This station's records: placeholders of queued rows (negative ids) and the portal's records
    // that replaced them.
    const QList<AttendanceRecord>& todayAttendance() const { return m_todayAttendance; }
    // Placeholders whose queue rows the portal refused for good, by record id, with its reason.
    const QHash<std::int64_t, QString>& refusedRecords() const { return m_refusedRecords; }
    std::optional<QString> refusalOf(std::int64_t recordId) const;
    // Records confirmed by the portal after the listing's count was fetched: counted locally.
    const QSet<std::int64_t>& confirmedAfterCount() const { return m_confirmedAfterCount; }

    // The fetched records and this device's own, merged by id, newest first (built on each call).
    QList<AttendanceRecord> allAttendance() const;
    // The portal's count for the listing plus this device's records of that day that the portal has
    // not counted yet (queued, or confirmed after the count was fetched).
    int totalAttendanceCount() const;
    // The local day the listing shows: the selected date's, else today.
    QDate listingDay() const;
    // Whether one of this device's records is listed: on the listing's day and matching its search.
    bool lists(const AttendanceRecord& record) const;

    // --- A listing replaced (told by listingReplaced at the next publish) ---------------------
    void setFetchedAttendance(QList<AttendanceRecord> records) {
        m_fetchedAttendance = std::move(records);
        replaced();
    }
    // This device's records (their refusals kept).
    void setTodayAttendance(QList<AttendanceRecord> records) {
        m_todayAttendance = std::move(records);
        replaced();
    }
    // This device's records and their refusals, as read back from the queue.
    void setTodayAttendance(QList<AttendanceRecord> records, QHash<std::int64_t, QString> refused);
    // Empties the listing and its paging: nothing is known of the portal's records for it.
    void forget();
    // Back to no listing at all: no day, no search, page 1 with more to come.
    void reset();

    // --- Row changes (told at once) --------------------------------------------------------------
    // A queued row's placeholder, put at the top of this device's records.
    void queue(const AttendanceRecord& placeholder);
    // The portal's record for queue row `rowId` replaces its placeholder; false if none is shown.
    bool confirm(std::int64_t rowId, const AttendanceRecord& record);
    // Record `recordId` is gone: from the portal's records and this device's.
    void remove(std::int64_t recordId);
    // A next page: records not listed yet are appended.
    void appendPage(const QList<AttendanceRecord>& page);
    // The newest page read again (other doors' scans): the merged records replace the fetched
    // ones; told as added records when none went, else as a replaced listing.
    void mergeNewest(QList<AttendanceRecord> merged, const QList<AttendanceRecord>& page);
    // The portal refused queue row `rowId` for good with `reason`, or (none) it waits again.
    // False when nothing changed.
    bool setRefusal(std::int64_t rowId, const std::optional<QString>& reason);

    // Takes a page's count; records confirmed before the page was asked for are in it now.
    void takePortalCount(int count, const QSet<std::int64_t>& confirmedBefore);
    // A portal record deleted: counted here (confirmed after the count) or by the portal.
    void uncount(std::int64_t recordId);

    // Reads this device's rows of the selected service today back from `store` (waiting and failed
    // ones, a failed one with the portal's reason) and lists them as placeholders in place of this
    // device's records, unless the selection moved on to another service meanwhile. The store and
    // the selection must outlive the read; a failed read changes nothing.
    QCoro::Task<> readQueue(OfflineDatabase& store, const SelectionState& selection);
    // A placeholder for queue row `queueRowId` of `service`: the record shown until the portal's
    // replaces it (its id is the row's, negated).
    static AttendanceRecord placeholder(const Service& service, const QString& checkInMethod,
                                        const QString& displayName, std::int64_t queueRowId, DateTime time,
                                        std::optional<std::int64_t> personId = std::nullopt,
                                        std::optional<QString> photoUrl = std::nullopt);
    // The reason in a failed row's stored message ("Failed after 3 attempts: {operation}: {reason}").
    static QString refusalReason(const QString& storedMessage);

    void publish();

Q_SIGNALS:
    void changed();
    // Another listing: take allAttendance() whole.
    void listingReplaced();
    // A listed placeholder was put in.
    void recordQueued(const AttendanceRecord& placeholder);
    // The placeholder of queue row `rowId` (record id -rowId) is now the portal's `record`.
    void recordSynced(std::int64_t rowId, const AttendanceRecord& record);
    void recordRemoved(std::int64_t recordId);
    // Records put into the fetched ones (a next page, another door's scans), or changed there.
    void recordsAdded(const QList<AttendanceRecord>& records);
    // The refusal of record `recordId` came or went.
    void refusalChanged(std::int64_t recordId);

private:
    void touch() { m_dirty = true; }
    void replaced() {
        m_replaced = true;
        m_dirty = true;
    }

    const Clock& m_clock;
    QList<AttendanceRecord> m_fetchedAttendance;
    QList<AttendanceRecord> m_todayAttendance;
    QHash<std::int64_t, QString> m_refusedRecords;
    QSet<std::int64_t> m_confirmedAfterCount;
    std::optional<DateTime> m_selectedDate;
    int m_currentPage = 1;
    int m_portalAttendanceCount = 0;
    std::optional<QString> m_nextPageUrl;
    bool m_hasMorePages = true;
    bool m_isLoadingMore = false;
    bool m_isLoadingAttendance = false;
    std::optional<QString> m_attendanceSearchQuery;
    std::optional<QString> m_deleteAttendanceError;

    bool m_dirty = false;
    bool m_replaced = false;
};

} // namespace pewmark
