/*
 * Keeps two lists of attendance, the pages fetched from the portal and the device's own records,
 * and merges them on demand into one newest-first listing and one total. A queued check-in sits in
 * the device list under its queue row id negated, and refusals are keyed the same way, until
 * confirm puts the portal's record in its place. The day and search filter is applied to device
 * records when they are read, while fetched ones are taken as they stand. Changes emit their own
 * signals at once, and publish turns the two pending flags into listingReplaced and changed.
 */
#include "state/attendance_listing.h"

#include "models/attendance_time.h"
#include "models/submission.h"
#include "platform/error_text.h"
#include "platform/trace.h"
#include "store/offline_database.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace pewmark {

namespace {

// How the portal will record a queued check-in. A row this version cannot read shows as by hand,
// as the sync engine will soon fail it.
QString queuedCheckInMethod(const PendingAttendance& row) {
    // Caught here, per row, because readQueue's own handler would drop the whole rebuilt list over
    // one unreadable row.
    try {
        return checkInMethodOf(fromRow(row.submissionColumns()));
    } catch (const UnreadableSubmission&) {
        return QStringLiteral("manual");
    }
}

// The query must already be lower case, as only the value is folded here. An absent value counts
// as empty text, so it cannot match a non-empty query.
bool containsFolded(const std::optional<QString>& value, const QString& foldedQuery) {
    return value.value_or(QString()).toLower().contains(foldedQuery);
}

// What the device's own records must meet to be listed: the listed day and the search. Built once
// per listing, so neither the day's bounds nor the folded query are worked out again per record.
class ListingFilter {
public:
    // No query and an empty query both leave m_folded empty, which the call operator takes as no
    // search. The day still applies in either case.
    ListingFilter(const QDate& day, const std::optional<QString>& query)
        : m_day(portalDay(day))
        , m_folded(query ? query->toLower() : QString()) {}

    bool operator()(const AttendanceRecord& record) const {
        if (!m_day.contains(record.time())) {
            return false;
        }
        if (m_folded.isEmpty()) {
            return true;
        }
        const Person& person = record.people();
        return containsFolded(person.chineseName(), m_folded) || containsFolded(person.englishName(), m_folded) ||
               containsFolded(person.hp(), m_folded);
    }

private:
    LocalDay m_day;
    QString m_folded;
};

// Returns how many records went, so remove can tell whether anything changed.
qsizetype removeById(QList<AttendanceRecord>& records, std::int64_t id) {
    return records.removeIf([id](const AttendanceRecord& record) { return record.id() == id; });
}

} // namespace

// Takes the id as listed, so a queued row 12 is looked up as -12. Passing the positive row id
// would miss its refusal.
std::optional<QString> AttendanceListing::refusalOf(std::int64_t recordId) const {
    const auto found = m_refusedRecords.constFind(recordId);
    return found == m_refusedRecords.cend() ? std::nullopt : std::optional<QString>(*found);
}

QList<AttendanceRecord> AttendanceListing::allAttendance() const {
    // Merged and sorted as (time, record) pairs, then copied once: the records are large enough that
    // moving them around in a sort is most of the cost of a redraw, and a key held beside its pointer
    // spares the sort a trip into every record it compares.
    struct Entry {
        std::int64_t us;
        // Points into the member lists, so neither list may change before the final copy is made.
        const AttendanceRecord* record;
    };
    std::vector<Entry> merged;
    merged.reserve(static_cast<std::size_t>(m_fetchedAttendance.size() + m_todayAttendance.size()));
    QHash<std::int64_t, std::size_t> positionOf;
    positionOf.reserve(m_fetchedAttendance.size() + m_todayAttendance.size());
    const auto put = [&](const AttendanceRecord& record) {
        const Entry entry{record.time().microsecondsSinceEpoch(), &record};
        // A later record with the same id takes over the slot of the earlier one. With 7 and 5
        // fetched and 5 and -3 on the device, the result has three entries, and 5 is the device's
        // copy, since the device list is put last.
        if (const auto found = positionOf.constFind(record.id()); found != positionOf.cend()) {
            merged[*found] = entry;
        } else {
            positionOf.insert(record.id(), merged.size());
            merged.push_back(entry);
        }
    };
    for (const AttendanceRecord& record : m_fetchedAttendance) {
        put(record);
    }
    const ListingFilter listed(listingDay(), m_attendanceSearchQuery);
    for (const AttendanceRecord& record : m_todayAttendance) {
        if (listed(record)) {
            put(record);
        }
    }
    // Newest first. Being stable, the sort leaves records of equal time in the order they were
    // put, fetched slots ahead of those added from the device.
    std::stable_sort(merged.begin(), merged.end(), [](const Entry& a, const Entry& b) { return a.us > b.us; });
    QList<AttendanceRecord> result;
    result.reserve(static_cast<qsizetype>(merged.size()));
    for (const Entry& entry : merged) {
        result.append(*entry.record);
    }
    return result;
}

// With no date selected the day follows the clock, so the same device records can stop being
// listed once the date turns.
QDate AttendanceListing::listingDay() const {
    return portalDate(m_selectedDate ? *m_selectedDate : m_clock.now());
}

bool AttendanceListing::lists(const AttendanceRecord& record) const {
    return ListingFilter(listingDay(), m_attendanceSearchQuery)(record);
}

// Adds to the portal's count what it cannot know yet. With a portal count of 40, a queued -3, a
// refused -4 and a confirmed 900 not yet fetched, all passing the filter, the total is 42.
int AttendanceListing::totalAttendanceCount() const {
    int count = m_portalAttendanceCount;
    QSet<std::int64_t> fetchedIds;
    // The fetched ids matter only for confirmed records, so the set is not built when there are
    // none.
    if (!m_confirmedAfterCount.isEmpty()) {
        for (const AttendanceRecord& record : m_fetchedAttendance) {
            fetchedIds.insert(record.id());
        }
    }
    const ListingFilter listed(listingDay(), m_attendanceSearchQuery);
    for (const AttendanceRecord& record : m_todayAttendance) {
        if (!listed(record)) {
            continue;
        }
        // Queued (unless refused for good), or confirmed after the portal counted (unless a later
        // page already lists it).
        if ((record.id() < 0 && !m_refusedRecords.contains(record.id())) ||
            (m_confirmedAfterCount.contains(record.id()) && !fetchedIds.contains(record.id()))) {
            ++count;
        }
    }
    return count;
}

// Both are replaced together because the refusals are keyed by the ids of the placeholders in the
// same list.
void AttendanceListing::setTodayAttendance(QList<AttendanceRecord> records, QHash<std::int64_t, QString> refused) {
    m_todayAttendance = std::move(records);
    m_refusedRecords = std::move(refused);
    replaced();
}

// Drops what came from the portal but keeps the selected date, the search and the device's own
// records, which go on being listed. No further page is expected afterwards, unlike after reset.
void AttendanceListing::forget() {
    m_fetchedAttendance.clear();
    m_currentPage = 1;
    m_portalAttendanceCount = 0;
    m_nextPageUrl.reset();
    m_hasMorePages = false;
    replaced();
}

// Also clears the date and the search, and marks more pages as available. The device's records and
// refusals stay here too.
void AttendanceListing::reset() {
    m_fetchedAttendance.clear();
    m_selectedDate.reset();
    m_currentPage = 1;
    m_portalAttendanceCount = 0;
    m_nextPageUrl.reset();
    m_hasMorePages = true;
    m_attendanceSearchQuery.reset();
    replaced();
}

void AttendanceListing::queue(const AttendanceRecord& placeholder) {
    m_todayAttendance.prepend(placeholder);
    touch();
    // The record is stored whatever day or search is showing, but announced only if the current
    // listing would include it.
    if (lists(placeholder)) {
        Q_EMIT recordQueued(placeholder);
    }
}

// Row 12 is found as id -12 and replaced in position by the portal's record. Returns false when no
// placeholder for that row is held.
bool AttendanceListing::confirm(std::int64_t rowId, const AttendanceRecord& record) {
    m_refusedRecords.remove(-rowId);
    for (qsizetype i = 0; i < m_todayAttendance.size(); ++i) {
        if (m_todayAttendance[i].id() == -rowId) {
            m_todayAttendance.replace(i, record);
            // Counted locally until a fetched count includes it.
            m_confirmedAfterCount.insert(record.id());
            touch();
            // Carries the positive row id, whereas refusalChanged carries the negated one.
            Q_EMIT recordSynced(rowId, record);
            return true;
        }
    }
    return false;
}

void AttendanceListing::remove(std::int64_t recordId) {
    // Both lists are searched because a record can be in each of them. The portal count is left
    // alone here; uncount adjusts it.
    const qsizetype removed = removeById(m_fetchedAttendance, recordId) + removeById(m_todayAttendance, recordId);
    if (removed > 0) {
        touch();
        Q_EMIT recordRemoved(recordId);
    }
}

void AttendanceListing::appendPage(const QList<AttendanceRecord>& page) {
    // A background refresh may have put records at the top since, which moves the ones a next
    // link covers down: those already listed are not listed twice.
    QSet<std::int64_t> listed;
    for (const AttendanceRecord& record : std::as_const(m_fetchedAttendance)) {
        listed.insert(record.id());
    }
    // Only the new records go into the signal, so listeners are not told again of ones already
    // listed.
    QList<AttendanceRecord> added;
    for (const AttendanceRecord& record : page) {
        if (!listed.contains(record.id())) {
            m_fetchedAttendance.append(record);
            added.append(record);
        }
    }
    touch();
    if (!added.isEmpty()) {
        Q_EMIT recordsAdded(added);
    }
}

void AttendanceListing::mergeNewest(QList<AttendanceRecord> merged, const QList<AttendanceRecord>& page) {
    QSet<std::int64_t> kept;
    for (const AttendanceRecord& record : std::as_const(merged)) {
        kept.insert(record.id());
    }
    // Must run before the move below, which overwrites the old list. Going from 5, 4 to 6, 5, 4 is
    // a pure addition, while going to 6, 5 loses 4 and has to be reported as a replacement. An
    // empty old list counts as an addition.
    const bool noneWent = std::all_of(m_fetchedAttendance.cbegin(), m_fetchedAttendance.cend(),
                                      [&](const AttendanceRecord& record) { return kept.contains(record.id()); });
    m_fetchedAttendance = std::move(merged);
    if (!noneWent) {
        replaced();
        return;
    }
    touch();
    if (!page.isEmpty()) {
        // Sends the page whole, so unlike in appendPage it can hold records that were already
        // listed.
        Q_EMIT recordsAdded(page);
    }
}

// An absent reason clears the refusal. Returns false, with no signal, only when there was none to
// clear.
bool AttendanceListing::setRefusal(std::int64_t rowId, const std::optional<QString>& reason) {
    if (!reason) {
        if (m_refusedRecords.remove(-rowId) == 0) {
            return false;
        }
    } else {
        m_refusedRecords.insert(-rowId, *reason);
    }
    touch();
    Q_EMIT refusalChanged(-rowId);
    return true;
}

void AttendanceListing::takePortalCount(int count, const QSet<std::int64_t>& confirmedBefore) {
    m_portalAttendanceCount = count;
    // Ids in confirmedBefore are taken as already included in the new count. Those confirmed while
    // it was being fetched stay in the set; clearing it outright would drop them from the total.
    m_confirmedAfterCount.subtract(confirmedBefore);
    touch();
}

void AttendanceListing::uncount(std::int64_t recordId) {
    // A record confirmed after the count was fetched was counted here, not by the portal.
    if (!m_confirmedAfterCount.remove(recordId)) {
        // Held at zero, since forget and reset may already have cleared the count.
        m_portalAttendanceCount = std::max(0, m_portalAttendanceCount - 1);
    }
    touch();
}

// Rebuilds the device list from the stored queue. The database and the selection are held by
// reference across the waits, so both must outlive the coroutine. This object may be destroyed
// meanwhile, hence the check of self after waiting and before members are used.
QCoro::Task<> AttendanceListing::readQueue(OfflineDatabase& database, const SelectionState& selection) {
    QPointer<AttendanceListing> self(this);
    if (!selection.selectedService()) {
        co_return;
    }
    // Copied because the selection can change during the waits; the copy is compared with it at
    // the end.
    const Service service = *selection.selectedService();
    try {
        auto unsynced = database.getUnsyncedRecordsForService(service.id(), m_clock.now());
        const std::vector<PendingAttendance> rows = co_await unsynced;
        if (!self) {
            co_return;
        }
        QList<AttendanceRecord> records;
        QHash<std::int64_t, QString> refused;
        records.reserve(static_cast<qsizetype>(rows.size()));
        for (const PendingAttendance& row : rows) {
            if (row.status == QLatin1String("failed")) {
                refused.insert(-row.id, refusalReason(row.errorMessage.value_or(QString())));
            }
            // The cache supplies the photo and, for a row with only a card number, the person's
            // id. It never supplies the name.
            std::optional<CachedPeopleData> cached;
            if (row.peopleId) {
                cached = co_await database.getPeopleById(*row.peopleId);
            } else if (row.cardNumber) {
                cached = co_await database.getPersonByNfcNumber(*row.cardNumber);
            }
            if (!self) {
                co_return;
            }
            const QString name = row.displayName   ? *row.displayName
                                 : row.chineseName ? *row.chineseName
                                 : row.cardNumber  ? QStringLiteral("Card: %1").arg(*row.cardNumber)
                                                   : QStringLiteral("Unknown");
            // Zero stands for a person not known on this device.
            const std::int64_t personId = row.peopleId ? *row.peopleId : cached ? cached->id : 0;
            const std::optional<QString> photoUrl = cached ? cached->photoUrl : std::nullopt;
            records.append(
                placeholder(service, queuedCheckInMethod(row), name, row.id, row.scanTime, personId, photoUrl));
        }
        // Rows of a service that is no longer selected must not show under the new one.
        if (selection.selectedServiceId() != service.id()) {
            co_return;
        }
        // Stored only once all rows are done, so a lookup that throws midway leaves the previous
        // list in place.
        setTodayAttendance(std::move(records), std::move(refused));
    } catch (...) {
        trace(QStringLiteral("Error rehydrating offline history from queue: %1")
                  .arg(errorText(std::current_exception())));
    }
}

AttendanceRecord AttendanceListing::placeholder(const Service& service, const QString& checkInMethod,
                                                const QString& displayName, std::int64_t queueRowId, DateTime time,
                                                std::optional<std::int64_t> personId, std::optional<QString> photoUrl) {
    // The negated id marks the record as queued for totalAttendanceCount and lets confirm find it.
    // The display name goes into the Chinese name field whatever its language, which is where the
    // search will match it.
    return AttendanceRecord(
        -queueRowId,
        Person(Person::Fields{.id = personId.value_or(0), .chineseName = displayName, .photoUrl = std::move(photoUrl)}),
        service, time, checkInMethod);
}

// Strips the wrapping from a stored error: "Failed after 3 attempts: Failed to submit card
// attendance: Card unknown" becomes "Card unknown". Only the first colon is used, so later ones in
// the reason survive, and a message without either prefix is returned whole.
QString AttendanceListing::refusalReason(const QString& storedMessage) {
    static const QRegularExpression attempts(QStringLiteral("^Failed after [0-9]+ attempts: "));
    QString reason = storedMessage;
    reason.remove(attempts);
    // The portal client's operation names ("Failed to submit card attendance") hold no colon.
    if (reason.startsWith(QLatin1String("Failed to "))) {
        const qsizetype colon = reason.indexOf(QLatin1String(": "));
        if (colon > 0) {
            reason = reason.mid(colon + 2);
        }
    }
    return reason;
}

void AttendanceListing::publish() {
    // The flag is cleared before the signal goes out, so a change made by a connected slot can set
    // it again without being wiped. A replacement is announced ahead of the general change.
    if (std::exchange(m_replaced, false)) {
        Q_EMIT listingReplaced();
    }
    if (std::exchange(m_dirty, false)) {
        Q_EMIT changed();
    }
}

} // namespace pewmark
