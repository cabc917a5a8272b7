/*
 * Loads, pages, searches and caches the attendance listing of the selected service and day, and
 * deletes records from it. Online, a first page replaces the listing and further pages are
 * appended, with the result written to the preferences; offline, the saved copy is shown if it
 * fits the service and day. A generation number shared by these loads lets an answer that comes
 * too late be recognised and dropped. Deletions go to the portal directly or into the local queue,
 * depending on the connection and on whether the record has reached the portal. Coroutines hold a
 * QPointer to the object and test it after waits before using members again.
 */
#include "state/app_state.h"

#include "models/attendance_time.h"
#include "models/json_fields.h"
#include "platform/preferences.h"
#include "platform/trace.h"
#include "store/offline_database.h"

#include <QHash>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pewmark {

// The attendance listing of the selected service and day, its cached copy and the device's own
// queued records.

namespace {

// These entries together describe one saved listing. Records, date and service id are required
// when it is read back, while page, total and the more-pages flag have fallbacks. Renaming a key
// orphans what devices have already stored under it.
const QString cachedAttendanceKey = QStringLiteral("cached_attendance");
const QString cachedDateKey = QStringLiteral("cached_attendance_date");
const QString cachedServiceIdKey = QStringLiteral("cached_attendance_service_id");
const QString cachedPageKey = QStringLiteral("cached_attendance_page");
const QString cachedTotalKey = QStringLiteral("cached_attendance_total");
const QString cachedHasMoreKey = QStringLiteral("cached_attendance_has_more");
const QString cachedSearchKey = QStringLiteral("cached_attendance_search");

} // namespace

// Online, the old rows and paging state are cleared before the request, so rows of the previous
// listing are not shown under the new day or search. Offline, the saved copy takes the place of
// the request.
QCoro::Task<> AppState::loadFirstPage(std::optional<DateTime> date, std::optional<QString> searchQuery) {
    QPointer<AppState> self(this);
    if (isOnline()) {
        m_listing.setCurrentPage(1);
        m_listing.setHasMorePages(true);
        m_listing.setNextPageUrl(std::nullopt);
        m_listing.setAttendanceSearchQuery(searchQuery);
        m_listing.setFetchedAttendance({});
        co_await fetchAttendancePage(date, searchQuery);
        co_return;
    }
    // Without a date the day already selected stays, and the saved copy is then checked against
    // that day.
    if (date) {
        m_listing.setSelectedDate(date);
    }
    m_listing.setAttendanceSearchQuery(searchQuery);
    // This listing replaces whatever an online load still under way would have shown.
    ++m_listingGeneration;
    // The online load overtaken by the new generation returns without touching this flag, so it
    // has to be cleared here or the listing would appear to load forever.
    m_listing.setIsLoadingAttendance(false);
    co_await loadCachedAttendance();
    if (!self) {
        co_return;
    }
    notify();
}

// Fetches page one for the given day, else the selected day, else today. Each call takes a new
// generation number, which makes answers to earlier calls stale. Errors are traced and not passed
// on to the caller.
QCoro::Task<> AppState::fetchAttendancePage(std::optional<DateTime> date, std::optional<QString> search) {
    QPointer<AppState> self(this);
    if (!m_selection.selectedService()) {
        notify();
        co_return;
    }
    const DateTime day = date ? *date : m_listing.selectedDate() ? *m_listing.selectedDate() : m_clock.now();
    // The day is stored even when it was only a fallback, because the cache is saved with the
    // selected date and later matched by it.
    m_listing.setSelectedDate(day);
    m_listing.setIsLoadingAttendance(true);
    // Example: load A takes 5, then load B takes 6. When A's answer arrives, 5 no longer equals 6
    // and its page is dropped, whichever of the two was answered first.
    const std::uint64_t generation = ++m_listingGeneration;
    const std::int64_t serviceId = m_selection.selectedService()->id();
    // A page answered after a later load started, or for a service no longer selected, is dropped:
    // it would show (and cache) another listing under this one.
    const auto isStale = [this, generation, serviceId] {
        return generation != m_listingGeneration || !m_selection.selectedService() ||
               m_selection.selectedService()->id() != serviceId;
    };
    // Taken before the request leaves, so that confirmations arriving during the wait can be told
    // from those already known when the portal was asked.
    const QSet<std::int64_t> confirmedBefore = m_listing.confirmedAfterCount();
    // Shows the loading state before the wait begins.
    notify();
    try {
        AttendanceQuery query;
        if (m_selection.selectedRegion()) {
            query.regionId = m_selection.selectedRegion()->id();
        }
        if (m_selection.selectedChurch()) {
            query.congregationId = m_selection.selectedChurch()->id();
        }
        query.serviceId = m_selection.selectedService()->id();
        query.date = portalDate(day).toString(Qt::ISODate);
        query.search = search;
        auto request = m_apiService->getAttendances(std::move(query));
        const AttendanceListResponse page = co_await request;
        if (!self) {
            co_return;
        }
        if (isStale()) {
            trace(QStringLiteral("Dropped a page of an earlier listing"));
            co_return;
        }
        m_listing.setFetchedAttendance(page.results());
        m_listing.setCurrentPage(1);
        m_listing.takePortalCount(static_cast<int>(page.count()), confirmedBefore);
        m_listing.setNextPageUrl(page.next());
        m_listing.setHasMorePages(page.next().has_value());
        // Saved only after all listing fields are set, since the save reads them from the listing.
        co_await saveAttendanceToCache();
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("Loaded page %1: %2 records. Total count: %3, Has more: %4")
                  .arg(m_listing.currentPage())
                  .arg(page.results().size())
                  .arg(m_listing.portalAttendanceCount())
                  .arg(m_listing.hasMorePages() ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        trace(QStringLiteral("Error fetching attendance: %1").arg(errorText(std::current_exception())));
    }
    // Also reached after an error. If a later load has started, the loading flag belongs to that
    // load, and clearing it here would end its loading state too early.
    if (!self || generation != m_listingGeneration) {
        co_return;
    }
    m_listing.setIsLoadingAttendance(false);
    notify();
}

// Appends the page behind the stored link. The loading-more flag keeps a second call from fetching
// the same link while the first is waiting, which would add its rows twice.
QCoro::Task<> AppState::loadNextPage() {
    QPointer<AppState> self(this);
    if (!m_listing.hasMorePages() || m_listing.isLoadingMore() || !m_listing.nextPageUrl() || !isOnline()) {
        co_return;
    }
    m_listing.setIsLoadingMore(true);
    // Read but not raised: a further page extends the current listing and must not make it stale.
    const std::uint64_t generation = m_listingGeneration;
    const QSet<std::int64_t> confirmedBefore = m_listing.confirmedAfterCount();
    notify();
    try {
        auto request = m_apiService->getAttendancesFromUrl(*m_listing.nextPageUrl());
        const AttendanceListResponse page = co_await request;
        if (!self) {
            co_return;
        }
        // Unlike the first-page flag, the loading-more flag is not handled by the load that
        // replaced the listing. It must be cleared on this path too, or no further page could ever
        // be loaded.
        if (generation != m_listingGeneration) {
            // The next page of a listing that has since been replaced.
            m_listing.setIsLoadingMore(false);
            notify();
            co_return;
        }
        // From here to the save there is no wait, so rows, page number, count and link change
        // together.
        m_listing.appendPage(page.results());
        m_listing.setCurrentPage(m_listing.currentPage() + 1);
        m_listing.takePortalCount(static_cast<int>(page.count()), confirmedBefore);
        m_listing.setNextPageUrl(page.next());
        m_listing.setHasMorePages(page.next().has_value());
        co_await saveAttendanceToCache();
        if (!self) {
            co_return;
        }
        trace(QStringLiteral("Loaded page %1: %2 records. Total: %3 of %4")
                  .arg(m_listing.currentPage())
                  .arg(page.results().size())
                  .arg(m_listing.fetchedAttendance().size())
                  .arg(m_listing.portalAttendanceCount()));
    } catch (...) {
        trace(QStringLiteral("Error loading next page: %1").arg(errorText(std::current_exception())));
    }
    if (!self) {
        co_return;
    }
    m_listing.setIsLoadingMore(false);
    notify();
}

// Writes the listing to the preferences, or removes the saved copy when the listing is empty.
// Failures are only traced: a listing that could not be saved is still shown.
QCoro::Task<> AppState::saveAttendanceToCache() {
    // Everything is read before the first write: the writes may outlast this object.
    Preferences& preferences = m_preferences;
    try {
        if (m_listing.fetchedAttendance().isEmpty()) {
            // The service id stays: it only ever names the service of the last listing.
            const QStringList keys{cachedAttendanceKey, cachedDateKey,    cachedPageKey,
                                   cachedTotalKey,      cachedHasMoreKey, cachedSearchKey};
            for (const QString& key : keys) {
                co_await preferences.remove(key);
            }
            co_return;
        }
        // The records are turned into text here, before the first wait, so a listing that changes
        // during the writes cannot alter what is saved.
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const AttendanceRecord& record : m_listing.fetchedAttendance()) {
            array.push_back(record.toJson());
        }
        const QString records = QString::fromStdString(array.dump());
        const qsizetype count = m_listing.fetchedAttendance().size();
        const std::optional<QString> date =
            m_listing.selectedDate() ? std::optional(isoDateTimeText(*m_listing.selectedDate())) : std::nullopt;
        const std::optional<std::int64_t> serviceId =
            m_selection.selectedService() ? std::optional(m_selection.selectedService()->id()) : std::nullopt;
        const int page = m_listing.currentPage();
        const int total = m_listing.portalAttendanceCount();
        const bool hasMore = m_listing.hasMorePages();
        const std::optional<QString> search = m_listing.attendanceSearchQuery();

        co_await preferences.setString(cachedAttendanceKey, records);
        if (date) {
            co_await preferences.setString(cachedDateKey, *date);
        }
        if (serviceId) {
            co_await preferences.setInt(cachedServiceIdKey, *serviceId);
        }
        co_await preferences.setInt(cachedPageKey, page);
        co_await preferences.setInt(cachedTotalKey, total);
        co_await preferences.setBool(cachedHasMoreKey, hasMore);
        if (search) {
            co_await preferences.setString(cachedSearchKey, *search);
        } else {
            // Without this, a search saved earlier would be read back as the search of these
            // unfiltered records.
            co_await preferences.remove(cachedSearchKey);
        }
        trace(QStringLiteral("Saved %1 attendance records to cache (page %2 of %3 total)")
                  .arg(count)
                  .arg(page)
                  .arg(total));
    } catch (...) {
        trace(QStringLiteral("Error saving attendance to cache: %1").arg(errorText(std::current_exception())));
    }
}

// Shows the saved copy if it fits the selected service and the listing's day; otherwise the
// listing is emptied. Callers set the wanted day beforehand, because that is what the copy is
// compared with.
QCoro::Task<> AppState::loadCachedAttendance() {
    QPointer<AppState> self(this);
    Preferences& preferences = m_preferences;
    try {
        const std::optional<QString> records = co_await preferences.getString(cachedAttendanceKey);
        const std::optional<QString> dateText = co_await preferences.getString(cachedDateKey);
        const std::optional<qint64> serviceId = co_await preferences.getInt(cachedServiceIdKey);
        const std::optional<QString> search = co_await preferences.getString(cachedSearchKey);
        if (!self) {
            co_return;
        }
        // Tested after the reads because the selection can change while they are waited for.
        if (!m_selection.selectedService()) {
            co_return;
        }
        // The copy stands in only for the listing it was fetched for: the same service and day.
        // Another day's records would refuse today's scans of everyone on them.
        const std::optional<DateTime> cachedDay = dateText ? parseIsoDateTime(dateText->toStdString()) : std::nullopt;
        // Days are compared as portal dates, so a copy saved at any time of the same day fits. A
        // missing or unreadable date counts as no match.
        if (!records || !serviceId || *serviceId != m_selection.selectedService()->id() || !cachedDay ||
            portalDate(*cachedDay) != m_listing.listingDay()) {
            // Rows of another listing must not stay on screen under this day. Listeners are told
            // only if there was something to clear.
            if (!m_listing.fetchedAttendance().isEmpty() || m_listing.portalAttendanceCount() != 0) {
                m_listing.forget();
                notify();
            }
            co_return;
        }
        const std::optional<qint64> page = co_await preferences.getInt(cachedPageKey);
        const std::optional<qint64> total = co_await preferences.getInt(cachedTotalKey);
        const std::optional<bool> hasMore = co_await preferences.getBool(cachedHasMoreKey);
        if (!self) {
            co_return;
        }

        // Everything is decoded before any field changes, so a damaged entry leaves the listing whole.
        const nlohmann::ordered_json array = json_fields::parse(*records);
        if (!array.is_array()) {
            throw std::invalid_argument("the cached records are not a JSON array");
        }
        // A record that fails to decode throws out of the loop while only this local list has been
        // filled, so the listing keeps its previous rows.
        QList<AttendanceRecord> decoded;
        for (const auto& element : array) {
            decoded.append(AttendanceRecord::fromJson(element));
        }
        std::optional<DateTime> date;
        if (dateText) {
            date = parseIsoDateTime(dateText->toStdString());
            if (!date) {
                throw std::invalid_argument("the cached date is not a date-time: " + dateText->toStdString());
            }
        }

        m_listing.setFetchedAttendance(std::move(decoded));
        if (date) {
            m_listing.setSelectedDate(date);
        }
        m_listing.setCurrentPage(static_cast<int>(page.value_or(1)));
        // Without a saved total, the number of records just loaded stands in. This line therefore
        // has to follow setFetchedAttendance().
        m_listing.setPortalAttendanceCount(static_cast<int>(total.value_or(m_listing.fetchedAttendance().size())));
        m_listing.setHasMorePages(hasMore.value_or(false));
        // The rows were fetched under the saved search, so it replaces the one the caller asked
        // for; otherwise the listing would be labelled with a search it does not answer.
        m_listing.setAttendanceSearchQuery(search);
        trace(QStringLiteral("Loaded %1 attendance records from cache (page %2, total: %3)")
                  .arg(m_listing.fetchedAttendance().size())
                  .arg(m_listing.currentPage())
                  .arg(m_listing.portalAttendanceCount()));
        notify();
    } catch (...) {
        trace(QStringLiteral("Error loading cached attendance: %1").arg(errorText(std::current_exception())));
    }
}

// The new day is set and announced before the load, so the view changes at once and does not wait
// for the portal.
QCoro::Task<> AppState::selectDate(DateTime date) {
    QPointer<AppState> self(this);
    m_listing.setSelectedDate(date);
    // The device's own records stay: the listing shows those of its day only, so they are back
    // when their day is shown again (a queued one would otherwise vanish from its day's list).
    notify();
    co_await loadFirstPage(date, std::nullopt);
}

// Searches within the selected day. Blank input becomes an empty string, not an absent search; the
// door refresh and the headcount treat both as no search.
QCoro::Task<> AppState::searchAttendanceRecords(QString query) {
    co_await loadFirstPage(m_listing.selectedDate(), query.trimmed());
}

QCoro::Task<> AppState::clearAttendanceSearch() {
    // Nothing is reloaded when no search is set, which spares a request and keeps the pages
    // already loaded.
    if (m_listing.attendanceSearchQuery()) {
        co_await loadFirstPage(m_listing.selectedDate(), std::nullopt);
    }
}

void AppState::clearTodayAttendance() {
    // Offline these are the only records of the day the device can show; they stay.
    if (!isOnline()) {
        return;
    }
    m_listing.setTodayAttendance({});
    notify();
}

// Does nothing offline, where the cleared rows could not be fetched again.
void AppState::clearFetchedAttendance() {
    if (!isOnline()) {
        return;
    }
    m_listing.reset();
    notify();
}

// Reads the device's queued records back into the listing for the current selection. Without a
// selected service there is nothing to read them for.
QCoro::Task<> AppState::rehydrateTodayAttendanceFromQueue() {
    QPointer<AppState> self(this);
    if (!m_selection.selectedService()) {
        co_return;
    }
    co_await m_listing.readQueue(m_database, m_selection);
    if (!self) {
        co_return;
    }
    notify();
}

// Negative ids stand for rows of the local queue: -42 is row 42. Other ids are portal records.
// Returns true when no error was caught; otherwise the message is left in the listing's delete
// error.
QCoro::Task<bool> AppState::deleteAttendance(std::int64_t recordId) {
    QPointer<AppState> self(this);
    // Clears the message of an earlier attempt, so that it is not taken for the result of this
    // one.
    m_listing.setDeleteAttendanceError(std::nullopt);
    notify();
    std::optional<QString> failure;
    try {
        if (recordId < 0) {
            // A record that exists only in the queue is deleted there, online too: asking the portal
            // about it would find nothing while the queued row went on to be submitted.
            const std::int64_t rowId = -recordId;
            auto deletion = m_database.deleteUnsentRecord(rowId);
            const OfflineDatabase::UnsentDeletion found = co_await deletion;
            if (!self) {
                co_return false;
            }
            if (found.outcome == OfflineDatabase::UnsentDeletion::Outcome::sending) {
                // Its submission is on the wire: once the outcome is known the row is deleted, or
                // the portal's new record is.
                m_rowsToDeleteWhenSettled.insert(rowId);
            } else if (found.outcome == OfflineDatabase::UnsentDeletion::Outcome::confirmed && found.serverRecordId) {
                // The row was confirmed before it could be deleted, so the record now exists on
                // the portal under its own id and has to be deleted there.
                co_await queuePortalDeletion(*found.serverRecordId);
                if (!self) {
                    co_return false;
                }
            }
            // The row leaves the listing at once, even when its submission is still on the wire
            // and the deletion is completed later.
            m_listing.remove(recordId);
        } else {
            if (isOnline()) {
                auto deletion = m_apiService->deleteAttendance(recordId);
                co_await deletion;
            } else {
                // Offline, the deletion is queued as a submission of its own, under a new key that
                // identifies it when it is sent.
                const QString idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
                const std::int64_t serviceId = m_selection.selectedService() ? m_selection.selectedService()->id() : 0;
                auto queued = m_database.insertPending(idempotencyKey, m_clock.now(), serviceId,
                                                       DeletionSubmission{.targetServerId = recordId});
                co_await queued;
            }
            if (!self) {
                co_return false;
            }
            // Reached only once the portal has accepted the deletion or the queue has stored it.
            // An exception skips these steps, and the record stays visible.
            m_listing.remove(recordId);
            // The day's check-ins hold their own copy; left there, it would still make
            // existingAttendance() report the person as checked in.
            m_dayCheckIns.remove(recordId);
            m_listing.uncount(recordId);
            // Without saving again, the next offline load would bring the deleted record back from
            // the old copy.
            co_await saveAttendanceToCache();
            if (!self) {
                co_return false;
            }
            if (!isOnline()) {
                startFlush();
            }
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self) {
        co_return false;
    }
    // The catch blocks only note the failure, so that the object is tested once, above, before its
    // members are used. The trace keeps the full text, while the stored message loses its
    // technical prefix.
    if (failure) {
        m_listing.setDeleteAttendanceError(withoutApiExceptionPrefix(*failure));
        trace(QStringLiteral("Error deleting attendance: %1").arg(*failure));
        notify();
        co_return false;
    }
    notify();
    co_return true;
}

// Takes the queue's own positive row id, not the negated one deleteAttendance() expects. It treats
// rows being sent or already confirmed in the same way but leaves the listing's rows alone and
// reports failure only through the delete error.
QCoro::Task<> AppState::deleteQueuedRecord(std::int64_t rowId) {
    QPointer<AppState> self(this);
    try {
        auto deletion = m_database.deleteUnsentRecord(rowId);
        const OfflineDatabase::UnsentDeletion found = co_await deletion;
        if (!self) {
            co_return;
        }
        if (found.outcome == OfflineDatabase::UnsentDeletion::Outcome::sending) {
            // Remembered by row id, since a submission still on its way has no known outcome yet.
            m_rowsToDeleteWhenSettled.insert(rowId);
        } else if (found.outcome == OfflineDatabase::UnsentDeletion::Outcome::confirmed && found.serverRecordId) {
            co_await queuePortalDeletion(*found.serverRecordId);
        }
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error deleting queue row %1: %2").arg(rowId).arg(errorText(error)));
        // The trace above needs nothing from the object, but the error field does, and the wait
        // may have outlasted it.
        if (self) {
            m_listing.setDeleteAttendanceError(withoutApiExceptionPrefix(errorText(error)));
            notify();
        }
    }
}

QCoro::Task<> AppState::queuePortalDeletion(std::int64_t recordId) {
    // Queued rather than sent: it is then kept through a dead network or a restart like any other
    // submission, and the sync engine sends it under its own key.
    QPointer<AppState> self(this);
    try {
        const QString idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const std::int64_t serviceId = m_selection.selectedService() ? m_selection.selectedService()->id() : 0;
        auto queued = m_database.insertPending(idempotencyKey, m_clock.now(), serviceId,
                                               DeletionSubmission{.targetServerId = recordId});
        // Waited for before the flush starts, so that the flush finds the row already stored.
        co_await queued;
        if (!self) {
            co_return;
        }
        startFlush();
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error queueing the deletion of record %1: %2").arg(recordId).arg(errorText(error)));
        if (self) {
            m_listing.setDeleteAttendanceError(withoutApiExceptionPrefix(errorText(error)));
            notify();
        }
    }
}

void AppState::clearDeleteAttendanceError() {
    m_listing.setDeleteAttendanceError(std::nullopt);
    notify();
}

// The refusal is held by the scan desk, not the listing, so this leaves a delete error in place;
// clearDeleteAttendanceError() handles that one.
void AppState::clearAttendanceError() {
    m_scanDesk.dismissRefusal();
    notify();
}

} // namespace pewmark
