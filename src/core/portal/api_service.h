#pragma once

#include "models/api_exception.h"
#include "models/attendance.h"
#include "models/church.h"
#include "models/date_time.h"
#include "models/service.h"
#include "platform/http_client.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pewmark {

// One person of the people directory download, with the church name and card identifier the
// directory carries beside the person.
struct DirectoryEntry {
    std::optional<QString> congregation;
    std::optional<QString> nfcNumber;
    Person person;
};

// One page of the people directory, appended to `entries`; a person seen before keeps its first entry.
// Returns how many entries the page held, null ones and repeats included. A page that breaks the
// format throws JsonFormatError.
qsizetype readDirectoryPage(const nlohmann::ordered_json& page, QList<DirectoryEntry>& entries,
                            QSet<std::int64_t>& seen, std::int64_t& total, std::optional<QString>& next);

// The named values of an attendance listing query; ids are left out of the query when absent,
// the date and search when empty.
struct AttendanceQuery {
    std::optional<std::int64_t> regionId{};
    std::optional<std::int64_t> congregationId{};
    std::int64_t serviceId = 0;
    QString date{}; // YYYY-MM-DD
    std::optional<QString> search{};
    // The listing panel pages by 20; a read of a whole day asks for larger pages.
    int pageSize = 20;
};

// An ApiException raised because the portal could not be reached (no connection, time-out) in an
// operation that reports such failures as ApiException. The message carries the transport error's
// text, which may hold digits of its own (an address, a time-out in ms); callers that read a status
// out of the message must not mistake those for one.
class ApiTransportException : public ApiException {
public:
    using ApiException::ApiException;
};

// The people directory download stopped before the portal's last page: the portal kept sending
// "next" links past what its own count of people needs, or sent one link twice.
class DirectoryCutShortError : public ApiException {
public:
    explicit DirectoryCutShortError(const QString& reason)
        : ApiException(QStringLiteral("Failed to fetch people: ") + reason)
        , m_reason(reason) {}
    // What went wrong, without the operation's name.
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// The typed client of the portal REST server for everything but sign-in and token refresh.
//
// Requests go out through `send` (in the application the session's AuthHttpClient, which signs the
// user out on a 401); the bearer token comes from `accessToken`, asked afresh for every operation.
// Every status the operation does not accept raises ApiException "{operation text}: {status} - {body}".
//
// The coroutines copy what they need before their first wait, so an ApiService may be destroyed
// while one of its operations is still waiting for the network.
class ApiService {
public:
    using Send = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
    // The current access token, or none with nobody signed in (AuthService::getValidAccessToken).
    using AccessTokenSource = std::function<std::optional<QString>()>;
    using ProgressCallback = std::function<void(qsizetype collected, std::int64_t total)>;
    // Takes the people first seen on one directory page (it may move them out), with the total the
    // portal reported so far. Runs on a pool thread, one page at a time, in page order.
    using DirectoryPageSink = std::function<void(QList<DirectoryEntry>& page, std::int64_t total)>;

    struct Options {
        QUrl baseUrl;
        // The people search endpoint's access key; it is a secret and never traced.
        QString peopleSearchAccessKey;
        std::chrono::milliseconds requestTimeout{30'000};
        std::chrono::milliseconds directoryPageTimeout{60'000};
        // Pages of a directory whose portal gives no count of people; with a count, the count bounds it.
        int directoryPageLimit = 200;
    };

    ApiService(Send send, AccessTokenSource accessToken, Options options);

    QCoro::Task<QList<Region>> getRegions();
    QCoro::Task<QList<Church>> getChurchesByRegion(std::int64_t regionId);
    QCoro::Task<QList<Service>> getServices(std::int64_t churchId);
    QCoro::Task<Service> createService(QString serviceName, std::int64_t churchId);

    QCoro::Task<AttendanceListResponse> getAttendances(AttendanceQuery query);
    // `url` is a "next" link, requested exactly as the portal sent it.
    QCoro::Task<AttendanceListResponse> getAttendancesFromUrl(QString url);

    // The submissions pass every error on unchanged: an ApiException is an answer of the portal,
    // anything else means it was not reached.
    QCoro::Task<AttendanceRecord> submitAttendance(AttendanceRequest request, QString idempotencyKey);
    QCoro::Task<AttendanceRecord> submitManualAttendance(std::int64_t peopleId, std::int64_t serviceId,
                                                         QString idempotencyKey, DateTime time);
    QCoro::Task<AttendanceRecord> submitCardAttendance(CardAttendanceRequest request, QString idempotencyKey);
    QCoro::Task<AttendanceRecord> submitNewPersonAttendance(NewPersonAttendanceRequest request, QString idempotencyKey);

    // A record the portal no longer has (404) counts as deleted.
    QCoro::Task<> deleteAttendance(std::int64_t attendanceId, std::optional<QString> idempotencyKey = std::nullopt);

    // Never fails: every failure gives an empty list, like a search without hits.
    QCoro::Task<QList<Person>> searchPeople(QString query);

    // The whole people directory, each person once (the first occurrence wins). `onProgress` is
    // called after each page. A portal that sends a page link twice, or more pages than its count of
    // people needs (with a margin), fails the download with DirectoryCutShortError.
    QCoro::Task<QList<DirectoryEntry>> getAllPeopleForCache(ProgressCallback onProgress = {});

    // The same download, page by page into `onPage`, so that a caller turning the directory into
    // something else never holds all of it twice. Returns how many people were handed over.
    QCoro::Task<qsizetype> streamPeopleDirectory(DirectoryPageSink onPage, ProgressCallback onProgress = {});

    // Encodes `text` as an application/x-www-form-urlencoded value: UTF-8, space as +, only
    // letters, digits and - . _ ~ unchanged.
    static QByteArray formEncode(const QString& text);
    // Encodes `text` as a URI component: UTF-8, space as %20, only letters, digits and
    // - _ . ! ~ * ' ( ) unchanged.
    static QByteArray uriComponentEncode(const QString& text);

private:
    struct Call;

    Call call(QByteArray method, QUrl url, QString failureText, QList<int> accepted) const;

    Send m_send;
    AccessTokenSource m_accessToken;
    Options m_options;
};

} // namespace pewmark
