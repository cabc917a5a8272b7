#include "portal/api_service.h"

#include "models/json_fields.h"
#include "platform/background_task.h"
#include "platform/error_text.h"
#include "platform/trace.h"
#include "portal/portal_error_text.h"

#include <QCoroFuture>

#include <QSet>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace pewmark {

using Json = nlohmann::ordered_json;

namespace {

Json parseJson(const QString& text) {
    return json_fields::parse(text);
}

// The URL as it may appear in a trace line: the people search's access key is a secret.
QString traceableUrl(const QUrl& url) {
    QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype at = text.indexOf(QLatin1String("access_key="));
    if (at >= 0) {
        qsizetype end = text.indexOf(QLatin1Char('&'), at);
        text.replace(at, (end < 0 ? text.size() : end) - at, QStringLiteral("access_key=***"));
    }
    return text;
}

// A shell command line equivalent to the request, for pasting into a terminal when a card
// submission misbehaves; the bearer token is masked.
QString curlTrace(const HttpRequest& request) {
    QString line = QStringLiteral("curl -X ") + QString::fromLatin1(request.method);
    for (const auto& [name, value] : request.headers) {
        const QByteArray shown = name.compare("Authorization", Qt::CaseInsensitive) == 0 ? "Bearer ***" : value;
        line += QStringLiteral(" -H '") + QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(shown) +
                QLatin1Char('\'');
    }
    if (!request.body.isEmpty()) {
        line += QStringLiteral(" -d '") + QString::fromUtf8(request.body) + QLatin1Char('\'');
    }
    return line + QStringLiteral(" '") + traceableUrl(request.url) + QLatin1Char('\'');
}

template <typename Record> QList<Record> recordsOf(const Json& array) {
    return json_fields::recordList(array, "results", [](const Json& j) { return Record::fromJson(j); });
}

} // namespace

// Everything one request needs, copied out of the service so that the coroutine never touches
// the service after its first wait.
struct ApiService::Call {
    Send send;
    AccessTokenSource accessToken;
    HttpRequest request;
    QString failureText; // "Failed to fetch regions"
    QList<int> accepted;
    bool traceAsCurl = false;
};

ApiService::ApiService(Send send, AccessTokenSource accessToken, Options options)
    : m_send(std::move(send))
    , m_accessToken(std::move(accessToken))
    , m_options(std::move(options)) {}

QByteArray ApiService::formEncode(const QString& text) {
    // Letters, digits and "-._~" stay as they are; a space, kept out of the encoding, becomes "+".
    return QUrl::toPercentEncoding(text, " ").replace(' ', '+');
}

QByteArray ApiService::uriComponentEncode(const QString& text) {
    return QUrl::toPercentEncoding(text, "!*'()");
}

namespace {

HttpHeaders requestHeaders(const ApiService::AccessTokenSource& accessToken) {
    HttpHeaders headers{{"Content-Type", "application/json"}};
    if (const std::optional<QString> token = accessToken ? accessToken() : std::nullopt) {
        headers.append({"Authorization", "Bearer " + token->toUtf8()});
    }
    return headers;
}

QUrl endpoint(const QUrl& baseUrl, const QByteArray& pathAndQuery) {
    return portalUrl(baseUrl, QString::fromLatin1(pathAndQuery));
}

} // namespace

ApiService::Call ApiService::call(QByteArray method, QUrl url, QString failureText, QList<int> accepted) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = m_options.requestTimeout;
    return Call{m_send, m_accessToken, std::move(request), std::move(failureText), std::move(accepted), false};
}

namespace {

// Sends one request with fresh headers and returns the reply body as text; a status the call does
// not accept raises its ApiException. Other errors pass through as they are.
QCoro::Task<QString> exchange(ApiService::Send send, HttpRequest request, QString failureText, QList<int> accepted,
                              bool traceAsCurl) {
    // Details only: a query may be a person's name, a body their card and a reply their record.
    if (traceDetailEnabled(lcApi())) {
        traceDetail(lcApi(), traceAsCurl ? curlTrace(request)
                                         : QStringLiteral("Request ") + QString::fromLatin1(request.method) +
                                               QLatin1Char(' ') + traceableUrl(request.url));
    }
    const QUrl url = request.url;
    const QByteArray method = request.method;
    const HttpResponse response = co_await send(std::move(request));
    requireWholeBody(response);
    QString body = response.text();
    // A directory page is some 150 KB; copying it into a line nobody reads would cost every page.
    if (traceDetailEnabled(lcApi())) {
        traceDetail(lcApi(), QStringLiteral("Response [%1]: ").arg(response.status) + body);
    }
    if (!accepted.contains(response.status)) {
        // The raw reply is for support; the usher gets the portal's words. The query may hold a
        // person's name or the search key, so only the path is named.
        trace(lcApi(), QStringLiteral("Portal answered %1 to %2 %3: %4")
                           .arg(response.status)
                           .arg(QString::fromLatin1(method), url.path(), portalBodyForLog(response)));
        const QString reason = portalErrorText(response);
        throw ApiException(failureText + QStringLiteral(": ") + reason, response.status, reason);
    }
    co_return body;
}

template <typename Call> QCoro::Task<QString> perform(Call call) {
    // The fresh common headers go first; the call's own (the idempotency key) follow them.
    HttpHeaders headers = requestHeaders(call.accessToken);
    headers.append(call.request.headers);
    call.request.headers = std::move(headers);
    co_return co_await exchange(std::move(call.send), std::move(call.request), call.failureText, call.accepted,
                                call.traceAsCurl);
}

// The listings and the deletion: an ApiException of the operation passes unchanged, anything else
// becomes one under the operation's own text.
template <typename Call, typename Decode>
auto performWrapped(Call call, Decode decode) -> QCoro::Task<decltype(decode(QString()))> {
    const QString failureText = call.failureText;
    try {
        const QString body = co_await perform(std::move(call));
        co_return decode(body);
    } catch (const ApiException& error) {
        trace(QStringLiteral("Error: ") + error.message());
        throw;
    } catch (const HttpException& error) {
        trace(QStringLiteral("Error: ") + failureText + QStringLiteral(": ") + error.toString());
        throw ApiTransportException(failureText + QStringLiteral(": ") + error.toString());
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error: ") + failureText + QStringLiteral(": ") + errorText(error));
        throw ApiException(failureText + QStringLiteral(": ") + errorText(error));
    }
}

// The submissions: every error passes unchanged, so that a portal answer (ApiException) stays
// distinguishable from not reaching the portal.
template <typename Call> QCoro::Task<AttendanceRecord> performSubmission(Call call) {
    try {
        const QString body = co_await perform(std::move(call));
        co_return AttendanceRecord::fromJson(parseJson(body));
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error submitting attendance: ") + errorText(error));
        throw;
    }
}

} // namespace

QCoro::Task<QList<Region>> ApiService::getRegions() {
    Call c = call("GET", endpoint(m_options.baseUrl, "/api/regions/?page_size=10000"),
                  QStringLiteral("Failed to fetch regions"), {200});
    co_return co_await performWrapped(std::move(c), [](const QString& body) {
        return json_fields::requiredRecordList(parseJson(body), "results",
                                               [](const Json& j) { return Region::fromJson(j); });
    });
}

QCoro::Task<QList<Church>> ApiService::getChurchesByRegion(std::int64_t regionId) {
    Call c = call("GET",
                  endpoint(m_options.baseUrl,
                           "/api/congregations/?region_id=" + QByteArray::number(regionId) + "&page_size=10000"),
                  QStringLiteral("Failed to fetch churches for region"), {200});
    co_return co_await performWrapped(
        std::move(c), [](const QString& body) { return PagedList<Church>::fromJson(parseJson(body)).results(); });
}

QCoro::Task<QList<Service>> ApiService::getServices(std::int64_t churchId) {
    Call c = call(
        "GET",
        endpoint(m_options.baseUrl, "/api/services/?congregation=" + QByteArray::number(churchId) + "&page_size=10000"),
        QStringLiteral("Failed to fetch services"), {200});
    co_return co_await performWrapped(std::move(c), [](const QString& body) {
        const Json json = parseJson(body);
        if (json.is_object()) {
            return ServiceListResponse::fromJson(json).results();
        }
        if (json.is_array()) {
            return recordsOf<Service>(json);
        }
        throw ApiException(QStringLiteral("Unexpected response format"));
    });
}

QCoro::Task<Service> ApiService::createService(QString serviceName, std::int64_t churchId) {
    Call c = call("POST", endpoint(m_options.baseUrl, "/api/services/"), QStringLiteral("Failed to create service"),
                  {200, 201});
    const Json body{{"service_name", serviceName.toStdString()}, {"congregation_id", churchId}};
    c.request.body = QByteArray::fromStdString(body.dump());
    co_return co_await performWrapped(std::move(c),
                                      [](const QString& reply) { return Service::fromJson(parseJson(reply)); });
}

QCoro::Task<AttendanceListResponse> ApiService::getAttendances(AttendanceQuery query) {
    QList<std::pair<QByteArray, QString>> params;
    if (query.regionId) {
        params.append({"region_id", QString::number(*query.regionId)});
    }
    if (query.congregationId) {
        params.append({"congregation_id", QString::number(*query.congregationId)});
    }
    params.append({"service_id", QString::number(query.serviceId)});
    if (!query.date.isEmpty()) {
        params.append({"date", query.date});
    }
    if (query.search && !query.search->isEmpty()) {
        params.append({"search", *query.search});
    }
    params.append({"page", QStringLiteral("1")});
    params.append({"page_size", QString::number(query.pageSize)});
    QByteArray encoded;
    for (const auto& [name, value] : params) {
        encoded += (encoded.isEmpty() ? "" : "&") + name + '=' + formEncode(value);
    }
    Call c = call("GET", endpoint(m_options.baseUrl, "/api/attendances/?" + encoded),
                  QStringLiteral("Failed to fetch attendances"), {200});
    co_return co_await performWrapped(
        std::move(c), [](const QString& body) { return AttendanceListResponse::fromJson(parseJson(body)); });
}

QCoro::Task<AttendanceListResponse> ApiService::getAttendancesFromUrl(QString url) {
    Call c =
        call("GET", QUrl::fromEncoded(url.toUtf8()), QStringLiteral("Failed to fetch attendances from URL"), {200});
    co_return co_await performWrapped(
        std::move(c), [](const QString& body) { return AttendanceListResponse::fromJson(parseJson(body)); });
}

QCoro::Task<AttendanceRecord> ApiService::submitAttendance(AttendanceRequest request, QString idempotencyKey) {
    Call c = call("POST", endpoint(m_options.baseUrl, "/api/attendances/"),
                  QStringLiteral("Failed to submit attendance"), {200, 201});
    c.request.body = QByteArray::fromStdString(request.toJson().dump());
    c.request.headers.append({"X-Idempotency-Key", idempotencyKey.toUtf8()});
    return performSubmission(std::move(c));
}

QCoro::Task<AttendanceRecord> ApiService::submitManualAttendance(std::int64_t peopleId, std::int64_t serviceId,
                                                                 QString idempotencyKey, DateTime time) {
    return submitAttendance(AttendanceRequest(peopleId, serviceId, time), std::move(idempotencyKey));
}

QCoro::Task<AttendanceRecord> ApiService::submitCardAttendance(CardAttendanceRequest request, QString idempotencyKey) {
    Call c = call("POST", endpoint(m_options.baseUrl, "/api/attendances/card/"),
                  QStringLiteral("Failed to submit card attendance"), {200, 201});
    c.request.body = QByteArray::fromStdString(request.toJson().dump());
    c.request.headers.append({"X-Idempotency-Key", idempotencyKey.toUtf8()});
    c.traceAsCurl = true;
    return performSubmission(std::move(c));
}

QCoro::Task<AttendanceRecord> ApiService::submitNewPersonAttendance(NewPersonAttendanceRequest request,
                                                                    QString idempotencyKey) {
    Call c = call("POST", endpoint(m_options.baseUrl, "/api/attendances/new_people/"),
                  QStringLiteral("Failed to submit new person attendance"), {200, 201});
    c.request.body = QByteArray::fromStdString(request.toJson().dump());
    c.request.headers.append({"X-Idempotency-Key", idempotencyKey.toUtf8()});
    return performSubmission(std::move(c));
}

QCoro::Task<> ApiService::deleteAttendance(std::int64_t attendanceId, std::optional<QString> idempotencyKey) {
    Call c = call("DELETE", endpoint(m_options.baseUrl, "/api/attendances/" + QByteArray::number(attendanceId) + "/"),
                  QStringLiteral("Failed to delete attendance"), {200, 204, 404});
    if (idempotencyKey) {
        c.request.headers.append({"X-Idempotency-Key", idempotencyKey->toUtf8()});
    }
    co_await performWrapped(std::move(c), [](const QString&) { return true; });
}

QCoro::Task<QList<Person>> ApiService::searchPeople(QString query) {
    if (query.trimmed().isEmpty()) {
        co_return QList<Person>{};
    }
    Call c = call("GET",
                  endpoint(m_options.baseUrl,
                           "/api/people/all/?access_key=" + uriComponentEncode(m_options.peopleSearchAccessKey) +
                               "&search=" + uriComponentEncode(query)),
                  QStringLiteral("Failed to search people"), {200});
    try {
        const QString body = co_await perform(std::move(c));
        co_return json_fields::requiredRecordList(parseJson(body), "results",
                                                  [](const Json& j) { return Person::fromJson(j); });
    } catch (const std::exception& error) {
        trace(QStringLiteral("Error searching people: ") + errorText(error));
    }
    co_return QList<Person>{};
}

qsizetype readDirectoryPage(const Json& page, QList<DirectoryEntry>& entries, QSet<std::int64_t>& seen,
                            std::int64_t& total, std::optional<QString>& next) {
    using namespace json_fields;
    if (!page.is_object()) {
        throw JsonFormatError("", "expected an object");
    }
    qsizetype held = 0;
    if (const auto count = page.find("count"); count != page.end()) {
        if (!count->is_number_integer()) {
            throw JsonFormatError("count", "expected an integer");
        }
        total = requiredInteger(page, "count");
    }
    if (const auto results = page.find("results"); results != page.end()) {
        if (!results->is_array()) {
            throw JsonFormatError("results", "expected an array");
        }
        held = static_cast<qsizetype>(results->size());
        for (std::size_t i = 0; i < results->size(); ++i) {
            const Json& element = (*results)[i];
            if (element.is_null()) {
                continue;
            }
            if (!element.is_object()) {
                throw JsonFormatError("results[" + std::to_string(i) + "]", "expected an object");
            }
            const auto idValue = element.find("people_id");
            if (idValue == element.end() || idValue->is_null()) {
                continue;
            }
            if (!idValue->is_number_integer()) {
                throw JsonFormatError("results[" + std::to_string(i) + "].people_id", "expected an integer");
            }
            const std::int64_t id = requiredInteger(element, "people_id");
            if (seen.contains(id)) {
                continue;
            }
            seen.insert(id);
            try {
                entries.append(DirectoryEntry{optionalText(element, "congregation"),
                                              optionalText(element, "nfc_number"),
                                              Person({.id = id,
                                                      .chineseName = optionalText(element, "chi_name"),
                                                      .englishName = optionalText(element, "eng_name"),
                                                      .hp = optionalText(element, "phone_number"),
                                                      .birthDate = optionalText(element, "date_of_birth"),
                                                      .memberCard = QList<MemberCard>{},
                                                      .photoUrl = optionalText(element, "photo")})});
            } catch (const JsonFormatError& e) {
                throw e.nestedIn("results[" + std::to_string(i) + "]");
            }
        }
    }
    next = optionalText(page, "next");
    return held;
}

namespace {

struct DirectoryPageBound {
    std::optional<std::int64_t> needed; // pages the portal's count needs, if it gave one
    std::int64_t limit;                 // pages after which a further "next" link is refused
};

// A portal that keeps sending "next" links would otherwise be followed forever. The bound is the
// portal's own count at the size of its first page, plus a tenth and ten pages for people added
// while the download runs; without a count (or an empty first page) it is `fallback`.
DirectoryPageBound directoryPageBound(std::int64_t total, qsizetype firstPageSize, int fallback) {
    if (total <= 0 || firstPageSize <= 0) {
        return {std::nullopt, fallback};
    }
    const std::int64_t needed = (total + firstPageSize - 1) / firstPageSize;
    return {needed, needed + needed / 10 + 10};
}

} // namespace

QCoro::Task<QList<DirectoryEntry>> ApiService::getAllPeopleForCache(ProgressCallback onProgress) {
    // Only the pool thread handling a page touches the list, one page at a time.
    auto entries = std::make_shared<QList<DirectoryEntry>>();
    DirectoryPageSink collect = [entries](QList<DirectoryEntry>& page, std::int64_t) {
        entries->append(std::move(page));
    };
    auto download = streamPeopleDirectory(std::move(collect), std::move(onProgress));
    co_await download;
    co_return std::move(*entries);
}

QCoro::Task<qsizetype> ApiService::streamPeopleDirectory(DirectoryPageSink onPage, ProgressCallback onProgress) {
    const Send send = m_send;
    const AccessTokenSource accessToken = m_accessToken;
    const Options options = m_options;
    // What the pages have told so far. Only the pool thread parsing a page touches it, and pages
    // are parsed one at a time, each finished before the next request goes out.
    struct Collected {
        qsizetype count = 0;
        QSet<std::int64_t> seen;
        std::int64_t total = 0;
        // Entries on the first page, null ones and repeats included: the page size the portal uses.
        std::optional<qsizetype> firstPageSize;
    };
    try {
        const HttpHeaders headers = requestHeaders(accessToken);
        auto collected = std::make_shared<Collected>();
        int pages = 0;
        const QList<int> accepted{200};
        std::optional<QUrl> url = endpoint(options.baseUrl, "/api/people/directory/?page_size=500");
        QSet<QString> requested;
        while (url) {
            requested.insert(url->toString(QUrl::FullyEncoded));
            ++pages;
            HttpRequest request;
            request.url = *url;
            request.headers = headers;
            request.timeout = options.directoryPageTimeout;
            QString body =
                co_await exchange(send, std::move(request), QStringLiteral("Failed to fetch people"), accepted, false);
            // A page of 500 people takes milliseconds to parse; two hundred of them in a row would
            // freeze the window, so the parsing happens on a pool thread.
            auto parsing = runInBackground([collected, onPage, body = std::move(body)]() mutable {
                std::optional<QString> next;
                QList<DirectoryEntry> page;
                const qsizetype entries =
                    readDirectoryPage(parseJson(body), page, collected->seen, collected->total, next);
                if (!collected->firstPageSize) {
                    collected->firstPageSize = entries;
                }
                body = QString();
                collected->count += page.size();
                if (onPage) {
                    onPage(page, collected->total);
                }
                return next;
            });
            const std::optional<QString> next = co_await parsing;
            if (onProgress) {
                onProgress(collected->count, collected->total);
            }
            if (!next) {
                break;
            }
            url = QUrl::fromEncoded(next->toUtf8());
            if (requested.contains(url->toString(QUrl::FullyEncoded))) {
                throw DirectoryCutShortError(
                    QStringLiteral("the portal sent the page link %1 a second time, after %2 pages")
                        .arg(*next)
                        .arg(pages));
            }
            const DirectoryPageBound bound =
                directoryPageBound(collected->total, collected->firstPageSize.value_or(0), options.directoryPageLimit);
            if (pages >= bound.limit) {
                const QString expected =
                    bound.needed
                        ? QStringLiteral("its count of %1 people needs %2").arg(collected->total).arg(*bound.needed)
                        : QStringLiteral("it gave no count of people");
                throw DirectoryCutShortError(
                    QStringLiteral("the portal's directory did not end after %1 pages (%2)").arg(pages).arg(expected));
            }
        }
        trace(QStringLiteral("Cached %1 unique people from %2 pages").arg(collected->count).arg(pages));
        co_return collected->count;
    } catch (const DirectoryCutShortError& error) {
        trace(QStringLiteral("Error fetching people: ") + error.message());
        throw;
    } catch (const HttpException& error) {
        trace(QStringLiteral("Error fetching people: ") + error.toString());
        throw ApiTransportException(QStringLiteral("Failed to fetch people: ") + error.toString());
    } catch (const std::exception& error) {
        // An ApiException of a page keeps its own text form, so its prefix appears twice.
        trace(QStringLiteral("Error fetching people: ") + errorText(error));
        throw ApiException(QStringLiteral("Failed to fetch people: ") + errorText(error));
    }
}

} // namespace pewmark
