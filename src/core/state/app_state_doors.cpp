/*
 * Keeps one service's check-ins current across doors and answers from memory whether a person
 * already has a record on a day. Timers drive refreshDoors(), which merges the portal's newest
 * page into the day's check-ins and the shown listing, and reads the whole day when that page is
 * not enough. The lookups and the headcount draw on the device's own records, the fetched listing
 * and the day's check-ins, the last only while they belong to the service and day in question.
 * Days are the portal's calendar days, and coroutines test that the object still exists before
 * touching it after a wait.
 */
#include "state/app_state.h"

#include "models/attendance_time.h"
#include "platform/trace.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace pewmark {

// Several doors record one service: the listing is read again in the background, and the day's
// check-ins from every door answer a card or a hand check-in without a request.

namespace {

constexpr int wholeDayPageSize = 500;
// Ten minutes; eighteen such slots make up the chart's three hours, so the two constants have to
// change together.
constexpr std::int64_t slotSeconds = 600;
// The headcount's chart shows at most the last three hours.
constexpr qsizetype maxSlots = 18;

} // namespace

// Only configures the timers: the repeating one is started by setLiveListing(). The task returned
// by refreshDoors() is dropped on purpose, since a QCoro task starts at once and goes on without
// its handle.
void AppState::setUpDoorRefresh() {
    m_doorRefreshTimer.setInterval(m_options.doorRefreshInterval);
    connect(&m_doorRefreshTimer, &QTimer::timeout, this, [this] { auto refresh = refreshDoors(); });
    m_refreshAfterSyncTimer.setSingleShot(true);
    m_refreshAfterSyncTimer.setInterval(m_options.refreshAfterSync);
    connect(&m_refreshAfterSyncTimer, &QTimer::timeout, this, [this] { auto refresh = refreshDoors(); });
}

// The timer's active state doubles as the on/off flag, so a repeated call changes nothing.
// Switching off stops further ticks but lets a refresh already under way finish.
void AppState::setLiveListing(bool on) {
    if (m_isDisposed || on == m_doorRefreshTimer.isActive()) {
        return;
    }
    if (!on) {
        m_doorRefreshTimer.stop();
        return;
    }
    m_doorRefreshTimer.start();
    // Read now, otherwise the listing would stay old for a full interval after being switched on.
    auto refresh = refreshDoors();
}

// Starts an empty set as soon as the service or the portal's date differs from the one held, which
// is how midnight is handled without a timer. Because it may reset, the const lookups test isFor()
// on the member instead of calling this.
DayCheckIns& AppState::dayCheckIns() {
    const QDate today = portalDate(m_clock.now());
    const std::int64_t serviceId = m_selection.selectedService() ? m_selection.selectedService()->id() : 0;
    if (!m_dayCheckIns.isFor(serviceId, today)) {
        m_dayCheckIns.reset(serviceId, today);
    }
    return m_dayCheckIns;
}

// Runs one refresh at a time. Calls that arrive meanwhile only set a flag, so three calls during
// one request lead to a single further round, not three.
QCoro::Task<> AppState::refreshDoors() {
    QPointer<AppState> self(this);
    if (m_isDisposed || !m_selection.selectedService() || !isOnline()) {
        co_return;
    }
    if (m_isRefreshingDoors) {
        m_doorRefreshAgain = true;
        co_return;
    }
    m_isRefreshingDoors = true;
    bool changedAny = false;
    do {
        // Cleared before the request leaves, so that a call arriving during the wait is still seen
        // by the loop condition.
        m_doorRefreshAgain = false;
        if (!m_selection.selectedService()) {
            break;
        }
        const std::int64_t serviceId = m_selection.selectedService()->id();
        const QDate today = portalDate(m_clock.now());
        AttendanceQuery query;
        if (m_selection.selectedRegion()) {
            query.regionId = m_selection.selectedRegion()->id();
        }
        if (m_selection.selectedChurch()) {
            query.congregationId = m_selection.selectedChurch()->id();
        }
        query.serviceId = serviceId;
        query.date = today.toString(Qt::ISODate);
        // Taken before the request, so that takePortalCount() can tell confirmations known by then
        // from those that came in while the page was on its way.
        const QSet<std::int64_t> confirmedBefore = m_listing.confirmedAfterCount();
        // A request sent just before the portal's midnight and answered after it fails this test,
        // as does one whose service was deselected or changed.
        const auto stillShown = [&] {
            return m_selection.selectedService() && m_selection.selectedService()->id() == serviceId &&
                   portalDate(m_clock.now()) == today;
        };
        try {
            auto request = m_apiService->getAttendances(query);
            const AttendanceListResponse page = co_await request;
            if (!self) {
                co_return;
            }
            if (!stillShown()) {
                // In a do-while this jumps to the condition: the outdated page is dropped, and
                // another round runs only if one was asked for.
                continue;
            }
            const bool isWhole = !page.next().has_value();
            // A false result means the page could not bring the day's set up to date, and the set
            // is then replaced from a full reading. The set is fetched anew through dayCheckIns()
            // after each wait, not held by reference.
            if (!dayCheckIns().merge(page.results(), page.count(), isWhole)) {
                // More changed than one page shows (a first read, a burst, a deletion further down).
                auto reading = readWholeDay(query);
                QList<AttendanceRecord> day = co_await reading;
                if (!self) {
                    co_return;
                }
                if (!stillShown()) {
                    continue;
                }
                dayCheckIns().replace(std::move(day));
            }
            mergeIntoListing(page, query, confirmedBefore);
            changedAny = true;
        } catch (...) {
            // The list and the check-ins stay as they were; the next refresh tries again.
            trace(QStringLiteral("Error refreshing the listing: %1").arg(errorText(std::current_exception())));
            if (!self) {
                co_return;
            }
        }
    } while (m_doorRefreshAgain && !m_isDisposed);
    // Reached after success, failure and the break alike; if it stayed set, every later refresh
    // would only raise the flag and return.
    m_isRefreshingDoors = false;
    if (changedAny) {
        notify();
    }
}

// Follows the next links from a large first page and returns the records only when the listing has
// ended. Any failure throws, so the caller never replaces the day's set with part of a day.
QCoro::Task<QList<AttendanceRecord>> AppState::readWholeDay(AttendanceQuery query) {
    QPointer<AppState> self(this);
    query.pageSize = wholeDayPageSize;
    auto first = m_apiService->getAttendances(query);
    AttendanceListResponse page = co_await first;
    QList<AttendanceRecord> records = page.results();
    // The pages the count needs and a few more: a portal that keeps sending links is cut off.
    const std::int64_t pageLimit = page.count() / wholeDayPageSize + 10;
    QSet<QString> requested;
    for (std::int64_t pages = 1; page.next(); ++pages) {
        const QString next = *page.next();
        // With a count of 1200 the limit is 1200 / 500 + 10 = 12 further pages. A link seen before
        // means the pages run in a circle. The object is tested here because the next request goes
        // through its member.
        if (!self || pages > pageLimit || requested.contains(next)) {
            throw ApiException(QStringLiteral("The portal's listing of the day did not end"));
        }
        requested.insert(next);
        auto request = m_apiService->getAttendancesFromUrl(next);
        page = co_await request;
        records.append(page.results());
    }
    co_return records;
}

void AppState::mergeIntoListing(const AttendanceListResponse& page, const AttendanceQuery& query,
                                const QSet<std::int64_t>& confirmedBefore) {
    // The page was asked for without a search, so it may only join a listing of the same service
    // and day that has none either.
    const bool sameListing = m_selection.selectedService() && m_selection.selectedService()->id() == query.serviceId &&
                             m_listing.listingDay().toString(Qt::ISODate) == query.date &&
                             (!m_listing.attendanceSearchQuery() || m_listing.attendanceSearchQuery()->isEmpty());
    // A first-page load under way replaces the listing anyway.
    if (!sameListing || m_listing.isLoadingAttendance()) {
        return;
    }
    const bool isWhole = !page.next().has_value();
    m_listing.mergeNewest(mergeNewestPage(m_listing.fetchedAttendance(), page.results(), isWhole), page.results());
    // The page holds the complete listing, so nothing is left to load and the paging state goes
    // back to a single page.
    if (isWhole) {
        m_listing.setNextPageUrl(std::nullopt);
        m_listing.setHasMorePages(false);
        m_listing.setCurrentPage(1);
    }
    m_listing.takePortalCount(static_cast<int>(page.count()), confirmedBefore);
    auto save = saveAttendanceToCache();
}

namespace {

// The person's first record among these on the day, leaving out records the portal refused.
std::optional<AttendanceRecord> firstRecordOf(std::int64_t personId, const LocalDay& bounds,
                                              const QList<AttendanceRecord>& today,
                                              const QList<AttendanceRecord>& fetched,
                                              const QHash<std::int64_t, QString>& refused,
                                              const DayCheckIns* dayCheckIns) {
    // People without a portal id yet share ids below 1, so matching on one could mix up different
    // people.
    if (personId < 1) {
        return std::nullopt;
    }
    std::optional<AttendanceRecord> first;
    // Keeps the earliest record. The comparison is strict, so on equal times the list considered
    // first wins: the device's own, then the fetched one, then the day's check-ins.
    const auto consider = [&](const AttendanceRecord& record) {
        // A record the portal refused is no attendance: the person may well be checked in again.
        if (record.people().id() == personId && bounds.contains(record.time()) && !refused.contains(record.id()) &&
            (!first || record.time() < first->time())) {
            first = record;
        }
    };
    for (const AttendanceRecord& record : today) {
        consider(record);
    }
    for (const AttendanceRecord& record : fetched) {
        consider(record);
    }
    if (dayCheckIns) {
        if (const std::optional<AttendanceRecord> known = dayCheckIns->find(personId)) {
            consider(*known);
        }
    }
    return first;
}

} // namespace

// Without a day, the question is about the day the listing shows. The day's check-ins are passed
// on only if they are for that date and the selected service.
std::optional<AttendanceRecord> AppState::existingAttendance(std::int64_t personId, std::optional<DateTime> day) const {
    if (personId < 1) {
        return std::nullopt;
    }
    // A listing kept from another day (offline, or the record tab's date) must not refuse today's scan.
    const QDate date = day ? portalDate(*day) : m_listing.listingDay();
    const bool dayKnown =
        m_selection.selectedService() && m_dayCheckIns.isFor(m_selection.selectedService()->id(), date);
    return firstRecordOf(personId, portalDay(date), m_listing.todayAttendance(), m_listing.fetchedAttendance(),
                         m_listing.refusedRecords(), dayKnown ? &m_dayCheckIns : nullptr);
}

// Gathers what existingAttendance() would consult, with the day's bounds worked out once, so that
// first() can be asked about many people. The day's check-ins are copied and do not follow later
// refreshes.
AppState::SeenAttendance AppState::seenAttendance(std::optional<DateTime> day) const {
    const QDate date = day ? portalDate(*day) : m_listing.listingDay();
    SeenAttendance seen{m_listing.todayAttendance(), m_listing.fetchedAttendance(), m_listing.refusedRecords(),
                        std::nullopt, portalDay(date)};
    if (m_selection.selectedService() && m_dayCheckIns.isFor(m_selection.selectedService()->id(), date)) {
        seen.dayCheckIns = m_dayCheckIns;
    }
    return seen;
}

std::optional<AttendanceRecord> AppState::SeenAttendance::first(std::int64_t personId) const {
    return firstRecordOf(personId, bounds, today, fetched, refused, dayCheckIns ? &*dayCheckIns : nullptr);
}

std::optional<AttendanceRecord> AppState::checkInToday(std::int64_t personId) const {
    return existingAttendance(personId, m_clock.now());
}

// Counts each person with an id once, at the earliest arrival: records at 09:05 and 09:40 give one
// arrival at 09:05. The waiting number is filled in even when no service is selected.
Headcount AppState::headcount() const {
    Headcount count;
    count.waiting = pendingCount();
    if (!m_selection.selectedService()) {
        return count;
    }
    const DateTime now = m_clock.now();
    const QDate today = portalDate(now);
    const std::int64_t serviceId = m_selection.selectedService()->id();
    QHash<std::int64_t, DateTime> firstArrival;
    QSet<std::int64_t> unnamedSeen; // records of people without an id yet, by record id
    QList<DateTime> unnamedArrivals;
    // The day's bounds as instants: converting every record's time to a local date on each redraw
    // cost more than the rest of the count.
    const LocalDay day = portalDay(today);
    const std::int64_t dayStartUs = day.start.microsecondsSinceEpoch();
    const std::int64_t dayEndUs = day.end.microsecondsSinceEpoch();
    // Returns whether the record belongs to this service and day, not whether it was new; the
    // count for this station relies on that. The day is half-open, so a record at exactly the next
    // midnight is left out.
    const auto take = [&](const AttendanceRecord& record) {
        const std::int64_t us = record.time().microsecondsSinceEpoch();
        // A record the portal refused for good was never an arrival.
        if (record.service().id() != serviceId || us < dayStartUs || us >= dayEndUs ||
            m_listing.refusedRecords().contains(record.id())) {
            return false;
        }
        const std::int64_t personId = record.people().id();
        if (personId > 0) {
            const auto found = firstArrival.find(personId);
            if (found == firstArrival.end()) {
                firstArrival.insert(personId, record.time());
            } else if (record.time() < *found) {
                *found = record.time();
            }
        } else if (!unnamedSeen.contains(record.id())) {
            // The same record can appear in more than one list; without a person id, only its
            // record id keeps it from counting twice.
            unnamedSeen.insert(record.id());
            unnamedArrivals.append(record.time());
        }
        return true;
    };
    if (m_dayCheckIns.isFor(serviceId, today)) {
        for (const AttendanceRecord& record : m_dayCheckIns.records()) {
            take(record);
        }
    }
    if (m_listing.listingDay() == today &&
        (!m_listing.attendanceSearchQuery() || m_listing.attendanceSearchQuery()->isEmpty())) {
        for (const AttendanceRecord& record : m_listing.fetchedAttendance()) {
            take(record);
        }
    }
    for (const AttendanceRecord& record : m_listing.todayAttendance()) {
        if (take(record)) {
            ++count.thisStation;
        }
    }
    count.people = static_cast<int>(firstArrival.size() + unnamedArrivals.size());

    QList<DateTime> arrivals = firstArrival.values();
    arrivals.append(unnamedArrivals);
    if (arrivals.isEmpty()) {
        return count;
    }
    const std::int64_t dayStart = day.start.secondsSinceEpoch();
    // At 09:25 on a day without a clock change, 33900 seconds / 600 gives slot 56.
    const auto slotOf = [dayStart](const DateTime& time) {
        return std::max<std::int64_t>(0, (time.secondsSinceEpoch() - dayStart) / slotSeconds);
    };
    const std::int64_t lastSlot = slotOf(now);
    std::int64_t firstSlot = lastSlot;
    for (const DateTime& time : arrivals) {
        firstSlot = std::min(firstSlot, slotOf(time));
    }
    // With now in slot 56 and the first arrival in slot 30, the chart starts at 56 - 18 + 1 = 39,
    // which is 06:30.
    firstSlot = std::max<std::int64_t>(firstSlot, lastSlot - maxSlots + 1);
    count.arrivals = QList<int>(static_cast<qsizetype>(lastSlot - firstSlot + 1), 0);
    for (const DateTime& time : arrivals) {
        // A record stamped after now (another PC's clock ahead) falls in the last slot.
        const std::int64_t slot = std::min(slotOf(time), lastSlot);
        // Arrivals before the window are missing from the chart but stay in the number of people.
        if (slot >= firstSlot) {
            ++count.arrivals[static_cast<qsizetype>(slot - firstSlot)];
        }
    }
    // Slots count elapsed time from the portal's midnight; the label is its clock there, as every time shown.
    count.firstSlot = portalTime(day.start.addSeconds(firstSlot * slotSeconds));
    return count;
}

} // namespace pewmark
