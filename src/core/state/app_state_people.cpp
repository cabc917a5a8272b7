#include "state/app_state.h"

#include "platform/error_text.h"
#include "platform/trace.h"
#include "store/offline_database.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pewmark {

// People directory, people search, manual check-in, new-person registration and service creation.

namespace {

// The shortest time between two progress reports of a directory refresh.
constexpr std::chrono::milliseconds kStatusInterval{100};

// Directory pages on their way from the parsing thread to the store's staging table. The parsing
// thread waits while kPagesInFlight pages are not yet written, so a store slower than the portal
// holds back the download instead of piling pages up in memory. The wait is bounded: should the
// writes never be reported (the window's event loop gone at exit), the download goes on rather
// than hold a pool thread for ever.
class StagedPages {
public:
    static constexpr int kPagesInFlight = 4;
    static constexpr std::chrono::seconds kLongestWait{2};

    // On the parsing thread: turns one page into cache rows, emptying the page as it goes.
    void push(QList<DirectoryEntry>& page) {
        std::vector<CachedPeopleCompanion> rows;
        rows.reserve(static_cast<std::size_t>(page.size()));
        for (DirectoryEntry& entry : page) {
            const Person& person = entry.person;
            CachedPeopleCompanion row;
            row.id = person.id();
            row.chineseName = person.chineseName();
            row.englishName = person.englishName();
            row.hp = person.hp();
            row.birthDate = person.birthDate();
            row.photoUrl = person.photoUrl();
            row.nfcNumber = std::move(entry.nfcNumber);
            row.congregation = std::move(entry.congregation);
            rows.push_back(std::move(row));
        }
        page = {};
        std::unique_lock lock(m_mutex);
        m_written.wait_for(lock, kLongestWait, [this] { return m_inFlight < kPagesInFlight; });
        ++m_inFlight;
        m_ready.push_back(std::move(rows));
    }

    // On the window's thread: the pages parsed since the last call, as one batch, and how many.
    std::pair<std::vector<CachedPeopleCompanion>, int> take() {
        std::lock_guard lock(m_mutex);
        std::vector<CachedPeopleCompanion> batch;
        if (m_ready.size() == 1) {
            batch = std::move(m_ready.front());
        } else {
            for (std::vector<CachedPeopleCompanion>& rows : m_ready) {
                std::move(rows.begin(), rows.end(), std::back_inserter(batch));
            }
        }
        const int pages = static_cast<int>(m_ready.size());
        m_ready.clear();
        return {std::move(batch), pages};
    }

    void written(int pages) {
        {
            std::lock_guard lock(m_mutex);
            m_inFlight -= pages;
        }
        m_written.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_written;
    std::deque<std::vector<CachedPeopleCompanion>> m_ready;
    int m_inFlight = 0;
};

// Writes a batch of pages into the staging table; a failure is kept by the store for the commit.
QCoro::Task<> stagePages(OfflineDatabase& database, std::shared_ptr<StagedPages> pages,
                         std::vector<CachedPeopleCompanion> rows, int count) {
    try {
        co_await database.stagePeople(std::move(rows));
    } catch (const std::exception& error) {
        trace(QStringLiteral("AppState: People cache page not stored: %1").arg(errorText(error)));
    }
    pages->written(count);
}

// The person's name as a hand-made check-in shows it: an empty name still counts as a name.
QString manualDisplayName(const Person& person) {
    if (person.chineseName()) {
        return *person.chineseName();
    }
    if (person.englishName()) {
        return *person.englishName();
    }
    return QStringLiteral("Unknown");
}

} // namespace

QCoro::Task<> AppState::syncPeopleCache() {
    QPointer<AppState> self(this);
    if (!isOnline()) {
        trace(QStringLiteral("AppState: Cannot sync people cache - offline"));
        co_return;
    }
    if (m_peopleSearch.peopleDirectoryStatus().isUpdating) {
        // Two refreshes would stage their pages into the same table: wait for the one running.
        trace(QStringLiteral("AppState: People cache sync already running"));
        QFuture<void> running = m_peopleRefreshDone;
        co_await running;
        co_return;
    }
    // Finished when this refresh ends, however it ends (a promise dropped unfinished finishes too).
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_peopleRefreshDone = done->future();
    trace(QStringLiteral("AppState: Syncing people cache..."));
    PeopleDirectoryStatus starting = m_peopleSearch.peopleDirectoryStatus();
    starting.isUpdating = true;
    starting.received = 0;
    starting.total = 0;
    m_peopleSearch.setPeopleDirectoryStatus(starting);
    notify();
    emitPeopleDirectoryStatus();
    OfflineDatabase& database = m_database;
    std::optional<QString> cutShort;
    bool refreshed = false;
    try {
        co_await database.beginPeopleStaging();
        if (!self) {
            co_return;
        }
        // Every changed() repaints the screens, so pages are told by the status signal alone, and
        // at most every kStatusInterval: a fast portal delivers dozens of pages a second.
        auto lastTold = std::make_shared<std::chrono::steady_clock::time_point>();
        // The support log gets a progress line per tenth of the directory, not one per page: at a
        // million people, pages alone pushed everything else out of the diagnostics' tail.
        auto lastTenth = std::make_shared<std::int64_t>(0);
        // Each page goes from the pool thread that parsed it straight to the store's staging table,
        // so the directory is never held whole in memory; the cache is replaced only once it came whole.
        auto pages = std::make_shared<StagedPages>();
        const ApiService::DirectoryPageSink onPage = [pages](QList<DirectoryEntry>& page, std::int64_t) {
            pages->push(page);
        };
        const ApiService::ProgressCallback onProgress = [self, lastTold, lastTenth, pages](qsizetype done,
                                                                                           std::int64_t total) {
            auto [rows, count] = pages->take();
            if (!self) {
                // The hub went (a sign-out, the window closed) and its store may have gone with it:
                // the pages go nowhere, and are let go so that the parsing thread does not wait.
                pages->written(count);
                return;
            }
            if (count > 0) {
                auto staging = stagePages(self->m_database, pages, std::move(rows), count);
            }
            if (const std::int64_t tenth = total > 0 ? std::min<std::int64_t>(done * 10 / total, 10) : 0;
                tenth > *lastTenth) {
                *lastTenth = tenth;
                trace(QStringLiteral("AppState: People cache progress: %1/%2").arg(done).arg(total));
            }
            PeopleDirectoryStatus progress = self->m_peopleSearch.peopleDirectoryStatus();
            progress.received = done;
            progress.total = total;
            self->m_peopleSearch.setPeopleDirectoryStatus(progress);
            const auto now = std::chrono::steady_clock::now();
            if (now - *lastTold >= kStatusInterval) {
                *lastTold = now;
                self->emitPeopleDirectoryStatus();
            }
        };
        auto download = m_apiService->streamPeopleDirectory(onPage, onProgress);
        co_await download;
        if (!self) {
            co_return;
        }
        co_await database.commitPeopleStaging();
        if (!self) {
            co_return;
        }
        refreshed = true;
        m_peopleSearch.setPeopleDirectoryError(std::nullopt);
    } catch (const DirectoryCutShortError& error) {
        // Unlike a network failure, trying again later gives the same partial directory: say so.
        trace(QStringLiteral("AppState: Error syncing people cache: %1").arg(errorText(error)));
        cutShort = error.reason();
    } catch (...) {
        trace(QStringLiteral("AppState: Error syncing people cache: %1").arg(errorText(std::current_exception())));
    }
    if (!self) {
        co_return;
    }
    if (!refreshed) {
        // The old cache stays; the pages of this refresh go.
        try {
            co_await database.discardPeopleStaging();
        } catch (const std::exception& error) {
            trace(QStringLiteral("AppState: People cache staging not dropped: %1").arg(errorText(error)));
        }
        if (!self) {
            co_return;
        }
    }
    if (cutShort) {
        m_peopleSearch.setPeopleDirectoryError(
            QCoreApplication::translate("AppState", "The offline people directory was not updated: %1").arg(*cutShort));
    }
    ++m_peopleStatusGeneration;
    co_await loadPeopleDirectoryStatus();
    if (!self) {
        co_return;
    }
    if (refreshed) {
        trace(QStringLiteral("AppState: Successfully cached %1 people")
                  .arg(m_peopleSearch.peopleDirectoryStatus().cachedCount));
    }
    PeopleDirectoryStatus ended = m_peopleSearch.peopleDirectoryStatus();
    ended.isUpdating = false;
    m_peopleSearch.setPeopleDirectoryStatus(ended);
    done->finish();
    notify();
    emitPeopleDirectoryStatus();
}

QCoro::Task<> AppState::syncPeopleCacheIfStale() {
    QPointer<AppState> self(this);
    try {
        const std::int64_t count = co_await m_database.getCachedPeopleCount();
        if (!self) {
            co_return;
        }
        const std::optional<DateTime> cachedAt = co_await m_database.getPeopleCachedAt();
        if (!self) {
            co_return;
        }
        const std::int64_t ageSeconds =
            cachedAt ? m_clock.now().secondsSinceEpoch() - cachedAt->secondsSinceEpoch() : -1;
        // A fill time ahead of the clock (the clock was put back) proves nothing: refresh.
        if (count > 0 && ageSeconds >= 0 && ageSeconds < m_options.peopleDirectoryMaxAge.count()) {
            trace(QStringLiteral("AppState: People cache of %1 people is %2 minutes old - not downloaded again")
                      .arg(count)
                      .arg(ageSeconds / 60));
            co_return;
        }
    } catch (const std::exception& error) {
        trace(QStringLiteral("AppState: People cache age not read: %1").arg(errorText(error)));
        if (!self) {
            co_return;
        }
    }
    co_await syncPeopleCache();
}

QCoro::Task<> AppState::loadPeopleDirectoryStatus() {
    QPointer<AppState> self(this);
    const std::uint64_t generation = m_peopleStatusGeneration;
    std::int64_t count = 0;
    std::optional<DateTime> cachedAt;
    try {
        count = co_await m_database.getCachedPeopleCount();
        if (!self) {
            co_return;
        }
        cachedAt = co_await m_database.getPeopleCachedAt();
    } catch (const std::exception& error) {
        trace(QStringLiteral("AppState: People cache status not read: %1").arg(errorText(error)));
        co_return;
    }
    // A refresh that ended meanwhile has read a newer state.
    if (!self || generation != m_peopleStatusGeneration) {
        co_return;
    }
    PeopleDirectoryStatus read = m_peopleSearch.peopleDirectoryStatus();
    read.cachedCount = count;
    read.updatedAt = cachedAt;
    m_peopleSearch.setPeopleDirectoryStatus(read);
    emitPeopleDirectoryStatus();
}

void AppState::emitPeopleDirectoryStatus() {
    if (!m_isDisposed) {
        m_peopleSearch.tellDirectoryStatus();
    }
}

QCoro::Task<> AppState::searchPeople(QString query) {
    QPointer<AppState> self(this);
    if (query.trimmed().isEmpty()) {
        m_peopleSearch.setSearchResults({});
        notify();
        co_return;
    }
    m_peopleSearch.setIsSearching(true);
    notify();
    try {
        PeopleList found = co_await findPeople(query);
        if (!self) {
            co_return;
        }
        m_peopleSearch.setSearchResults(std::move(found));
    } catch (...) {
        trace(QStringLiteral("Error searching people: %1").arg(errorText(std::current_exception())));
    }
    if (!self) {
        co_return;
    }
    m_peopleSearch.setIsSearching(false);
    notify();
}

QCoro::Task<PeopleList> AppState::findPeople(QString query) {
    if (isOnline()) {
        co_return PeopleList(co_await m_apiService->searchPeople(query));
    }
    PeopleDirectory::Hits hits = co_await m_database.findCachedPeople(query);
    // Rows carrying member cards of their own (written by another program) are built now, so that
    // one that cannot be read fails the search as before instead of a screen reading it later.
    for (const std::uint32_t row : hits.directory->withMemberCardJson(hits.rows)) {
        cachedPersonToModel(hits.directory->row(row));
    }
    PeopleList people(std::move(hits));
    // The query is a person's name or number: a detail, never in the support log.
    traceDetail(lcState(),
                QStringLiteral("Offline search \"%1\" \u2192 %2 cached results").arg(query).arg(people.size()));
    co_return people;
}

void AppState::clearPeopleDirectoryError() {
    m_peopleSearch.setPeopleDirectoryError(std::nullopt);
    notify();
}

void AppState::clearSearchResults() {
    m_peopleSearch.setSearchResults({});
    notify();
}

Person AppState::cachedPersonToModel(const CachedPeopleData& row) {
    return personFromDirectoryRow(row);
}

QCoro::Task<> AppState::submitManualAttendance(Person person, std::optional<DateTime> time) {
    QPointer<AppState> self(this);
    const QString label = ScanOutcome::manualCheckInLabel();
    if (!m_selection.selectedService()) {
        refuse(label, QCoreApplication::translate("AppState", "Please select a service first"));
        notify();
        co_return;
    }
    beginSubmission(label);

    const DateTime scanTime = time ? *time : m_clock.now();
    const QString name = manualDisplayName(person);
    auto queued =
        queueAttendance(*m_selection.selectedService(), scanTime,
                        ManualSubmission{.peopleId = person.id(), .displayName = name}, person.id(), person.photoUrl());
    const Queued result = co_await queued;
    if (!self) {
        co_return;
    }
    const std::optional<QString>& failure = result.failure;
    if (!failure) {
        tellRecorded(label, name, result.rowId, time, person.photoUrl());
    }
    finishSubmission(label, failure, QCoreApplication::translate("AppState", "Failed to record manual attendance: %1"),
                     QStringLiteral("Error submitting manual attendance: %1"));
}

QCoro::Task<> AppState::submitNewPersonAttendance(QString chineseName, QString phone, std::optional<DateTime> time) {
    QPointer<AppState> self(this);
    const QString label = ScanOutcome::registrationLabel();
    if (!m_selection.selectedService()) {
        refuse(label, QCoreApplication::translate("AppState", "Please select a service first"));
        notify();
        co_return;
    }
    if (chineseName.trimmed().isEmpty()) {
        refuse(label, QCoreApplication::translate("AppState", "Chinese name is required"));
        notify();
        co_return;
    }
    beginSubmission(label);

    const DateTime scanTime = time ? *time : m_clock.now();
    const QString name = chineseName.trimmed();
    const QString trimmedPhone = phone.trimmed();
    NewPersonSubmission submission{.chineseName = name, .displayName = name};
    if (!trimmedPhone.isEmpty()) {
        submission.phoneNumber = trimmedPhone;
    }
    auto queued = queueAttendance(*m_selection.selectedService(), scanTime, std::move(submission));
    const Queued result = co_await queued;
    if (!self) {
        co_return;
    }
    const std::optional<QString>& failure = result.failure;
    if (!failure) {
        tellRecorded(label, name, result.rowId, time);
    }
    finishSubmission(label, failure, QCoreApplication::translate("AppState", "Failed to register new person: %1"),
                     QStringLiteral("Error submitting new person attendance: %1"));
}

QCoro::Task<std::optional<Service>> AppState::createService(QString name) {
    QPointer<AppState> self(this);
    if (!m_selection.selectedChurch()) {
        m_selection.setCreateServiceError(QCoreApplication::translate("AppState", "No church selected"));
        notify();
        co_return std::nullopt;
    }
    const QString serviceName = name.trimmed();
    if (serviceName.isEmpty()) {
        m_selection.setCreateServiceError(QCoreApplication::translate("AppState", "Service name cannot be empty"));
        notify();
        co_return std::nullopt;
    }
    if (!isOnline()) {
        m_selection.setCreateServiceError(
            QCoreApplication::translate("AppState", "Creating services requires an internet connection"));
        notify();
        co_return std::nullopt;
    }
    m_selection.setIsCreatingService(true);
    m_selection.setCreateServiceError(std::nullopt);
    notify();

    std::optional<QString> failure;
    std::optional<Service> created;
    try {
        const std::int64_t churchId = m_selection.selectedChurch()->id();
        auto creation = m_apiService->createService(serviceName, churchId);
        Service service = co_await creation;
        if (!self) {
            co_return std::nullopt;
        }
        m_selection.setServices(QList<Service>(m_selection.services()) << service);
        m_selection.setFilteredServices(QList<Service>(m_selection.filteredServices()) << service);
        co_await selectService(service);
        if (!self) {
            co_return std::nullopt;
        }
        m_selection.setCreateServiceError(std::nullopt);
        trace(QStringLiteral("Successfully created service: %1").arg(service.serviceName()));
        created = std::move(service);
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        m_selection.setCreateServiceError(withoutApiExceptionPrefix(*failure));
        trace(QStringLiteral("Error creating service: %1").arg(*failure));
    }
    m_selection.setIsCreatingService(false);
    notify();
    co_return created;
}

QString AppState::withoutApiExceptionPrefix(QString text) {
    const QString prefix = QStringLiteral("ApiException: ");
    if (const qsizetype at = text.indexOf(prefix); at >= 0) {
        text.remove(at, prefix.size());
    }
    return text;
}

void AppState::clearCreateServiceError() {
    m_selection.setCreateServiceError(std::nullopt);
    notify();
}

} // namespace pewmark
