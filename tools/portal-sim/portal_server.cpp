/*
 * Answers the portal's HTTP API from a SQLite store and injects armed faults on the way. Each
 * request enters through handle(); respond() sends admin paths to admin(), and for others counts
 * the request, applies a fault and calls dispatch(). That picks the route, checks the bearer token
 * and, for POST and DELETE with an idempotency key, wraps the handler in runIdempotent(). Handlers
 * report errors by throwing HttpError, which becomes a JSON reply further up. Database work runs
 * under the store lock, which must be re-entrant because keyed handlers take it a second time;
 * request counts have a mutex of their own.
 */
#include "portal_server.h"

#include "crypto.h"
#include "demo_data.h"
#include "sim_store.h"
#include "time_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <thread>

namespace pewmark::sim {

namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t kMaxKeyLength = 200;
// Larger sizes are cut down to this and not refused: page_size=50000 gives pages of 10000.
constexpr std::int64_t kMaxPageSize = 10000;
// The people search has no further pages, so matches beyond this number are reached by a narrower
// search.
constexpr std::size_t kSearchLimit = 50;

// A request that ends in an error reply; thrown from deep inside a handler.
struct HttpError {
    int status;
    json body;
};

json detail(const std::string& text) {
    // The double braces make an object: nlohmann::json turns a list of pairs that each start with
    // a string into keys and values.
    return json{{"detail", text}};
}

// The noreturn mark lets functions that return a value, such as requireInteger(), end in a call to
// fail().
[[noreturn]] void fail(int status, const std::string& text) {
    throw HttpError{status, detail(text)};
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // With the default handler dump() throws on invalid UTF-8, which stored or echoed text may
    // contain; replace writes U+FFFD for the bad bytes.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Headers go out, then the connection closes: the client sees a transfer cut off mid-reply.
void dropConnection(httplib::Response& res) {
    res.status = 200;
    res.body.clear();
    // Announces 64 bytes and then has the provider give up before the first one. The body is
    // cleared above, so sendUncompressed() leaves this reply alone.
    res.set_content_provider(64, "application/json",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

// The reply goes out as a sized stream rather than a body: cpp-httplib compresses bodies for any
// client that accepts brotli, at a quality that costs far more than a loopback transfer saves.
void sendUncompressed(httplib::Response& res) {
    // Covers 204 replies and those from dropConnection(), which already have a content provider.
    if (res.body.empty())
        return;
    // Shared ownership, because the provider runs after this function has returned and the lambda
    // may be copied; the last copy frees the text.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const auto type = res.get_header_value("Content-Type");
    // set_content_provider() adds a Content-Type of its own, so the old one has to go or the reply
    // would carry two. The type is read first for that reason.
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type,
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // The server may ask for the body in pieces, hence the offset. A
                                 // false result from write() ends the transfer.
                                 return sink.write(body->data() + offset, length);
                             });
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr() clamps the length, so a text shorter than the prefix just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number in range. "42" and "-3" pass; "", "+3", " 3", "12a" and a
    // value beyond 64 bits give none.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> queryInteger(const httplib::Request& req, const char* name) {
    // A missing and an empty parameter both mean no filter: "?region_id=" lists everything, while
    // "?region_id=x" is answered with 400.
    if (!req.has_param(name) || req.get_param_value(name).empty())
        return std::nullopt;
    const auto value = parseInteger(req.get_param_value(name));
    if (!value)
        fail(400, std::string("\"") + name + "\" must be an integer");
    return value;
}

// Deeper JSON than any request of the API is refused before parsing: writing a value out again
// recurses once per level, and a megabyte of brackets would exhaust the stack.
constexpr int kMaxJsonDepth = 32;

bool nestingWithinLimit(std::string_view text) {
    // Counts open brackets outside strings without checking that they pair up, which is left to
    // the parser. Thirty-two nested "[" pass and the thirty-third is refused; [{"a":"[["}] has
    // depth 2, as the brackets in the string do not count.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth)
                return false;
        } else if (c == ']' || c == '}') {
            // Surplus closing brackets can take this below zero, but such text is malformed and
            // fails in the parser.
            --depth;
        }
    }
    return true;
}

// Parses a request body; none when it is not JSON or nested too deeply.
std::optional<nlohmann::json> parseJson(std::string_view text) {
    if (!nestingWithinLimit(text))
        return std::nullopt;
    // The false argument turns exceptions off: malformed text gives a discarded value, tested
    // next. Callers decide what none means, an error in admin() and a fallback to the raw bytes in
    // fingerprint().
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

json parseBody(const httplib::Request& req) {
    // Checks depth itself and does not go through parseJson(), so that the client can tell too
    // deep from malformed.
    if (!nestingWithinLimit(req.body))
        fail(400, "The request body is nested too deeply");
    auto body = json::parse(req.body, nullptr, false);
    if (body.is_discarded())
        fail(400, "Malformed JSON in the request body");
    // The require functions look members up by name, so arrays and plain values are turned away
    // here.
    if (!body.is_object())
        fail(400, "The request body must be a JSON object");
    return body;
}

std::int64_t requireInteger(const json& body, const char* key) {
    // The contains() test has to come first: on a const object, operator[] with an absent key is
    // undefined behaviour. An explicit null counts as missing.
    if (!body.contains(key) || body[key].is_null())
        fail(400, std::string("\"") + key + "\" is required");
    const auto& value = body[key];
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // 12.0 is an integer written another way; 12.5 and 1e300 are not.
    if (value.is_number_float()) {
        // The limit of 9.0e18 lies below 2^63, about 9.22e18, so the cast cannot overflow. 12.5
        // fails because trunc() gives 12.
        const double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18)
            return static_cast<std::int64_t>(d);
    }
    fail(400, std::string("\"") + key + "\" must be an integer");
}

// The limit counts bytes, not characters: with three-byte Chinese characters, 200 bytes hold 66 of
// them. An empty text is accepted, so callers that need content test for it afterwards.
std::string requireText(const json& body, const char* key, std::size_t maxLength) {
    if (!body.contains(key) || body[key].is_null())
        fail(400, std::string("\"") + key + "\" is required");
    if (!body[key].is_string())
        fail(400, std::string("\"") + key + "\" must be a text");
    const auto text = body[key].get<std::string>();
    if (text.size() > maxLength)
        fail(400, std::string("\"") + key + "\" is longer than " + std::to_string(maxLength) + " bytes");
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // With "  ab " the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2. Only
    // these four ASCII characters are cut; a full-width space stays.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A LIKE pattern that matches `text` literally anywhere; used with ESCAPE '\'.
std::string containsPattern(const std::string& text) {
    // "50%_a" becomes "%50\%\_a%". An empty text would give "%%", which matches every value that
    // is not NULL, so both callers skip the filter for a blank search.
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "%";
}

// None becomes a JSON null, so the key stays in the reply and clients see the same set of fields
// for each record.
json optionalText(const std::optional<std::string>& value) {
    return value ? json(*value) : json();
}
json optionalInteger(const std::optional<std::int64_t>& value) {
    return value ? json(*value) : json();
}

struct PageRequest {
    std::int64_t page = 1;
    std::int64_t size = 20;
    // Pages count from 1: page 3 of size 20 skips 40 rows. pageRequest() makes sure that the
    // product fits.
    std::int64_t offset() const { return (page - 1) * size; }
};

PageRequest pageRequest(const httplib::Request& req, std::int64_t defaultSize) {
    PageRequest page;
    page.size = defaultSize;
    if (req.has_param("page")) {
        // Unlike the page size, a bad page number is an error: "page=", "page=0" and "page=x" all
        // end in 404.
        const auto value = parseInteger(req.get_param_value("page"));
        if (!value || *value < 1)
            fail(404, "Invalid page.");
        page.page = *value;
    }
    // An unreadable page size falls back to the default, as the portal's own paginator does.
    if (req.has_param("page_size")) {
        const auto value = parseInteger(req.get_param_value("page_size"));
        // Zero, negative and unreadable sizes leave the default in place, so the size is at least
        // 1 and the division below is defined.
        if (value && *value >= 1)
            page.size = std::min(*value, kMaxPageSize);
    }
    // offset() + size equals page * size, so this one test keeps both the offset and the sum in
    // envelope() within 64 bits.
    if (page.page > std::numeric_limits<std::int64_t>::max() / page.size)
        fail(404, "Invalid page.");
    return page;
}

// The request's own query with "page" replaced, so every filter of the first page carries over.
std::string pageLink(const std::string& base, const httplib::Request& req, std::int64_t page,
                     std::optional<std::int64_t> after = std::nullopt) {
    // Built from the raw request target, so percent-encoded values are carried over byte for byte
    // and need no new encoding.
    std::string query;
    const auto questionMark = req.target.find('?');
    if (questionMark != std::string::npos) {
        std::string_view rest(req.target);
        rest.remove_prefix(questionMark + 1);
        while (!rest.empty()) {
            const auto amp = rest.find('&');
            // substr() and find() work together at the ends: without a further "&" the part is the
            // whole rest, and without "=" the name is the whole part.
            const auto part = rest.substr(0, amp);
            const auto name = part.substr(0, part.find('='));
            // An old "after" has to go as well, or the new link would start from the wrong id. For
            // page 3 after id 150, "page=2&page_size=50&after=100" becomes
            // "page_size=50&page=3&after=150". Empty parts, as in "a=1&&b=2", are dropped.
            if (!part.empty() && name != "page" && name != "after") {
                query += part;
                query += '&';
            }
            if (amp == std::string_view::npos)
                break;
            rest.remove_prefix(amp + 1);
        }
    }
    return base + req.path + "?" + query + "page=" + std::to_string(page) +
           (after ? "&after=" + std::to_string(*after) : std::string());
}

// `after` is the last id on this page, for lists whose next page can start from it.
json envelope(const std::string& base, const httplib::Request& req, std::int64_t count, const PageRequest& page,
              json results, std::optional<std::int64_t> after = std::nullopt) {
    // The first page of an empty list is valid and has no results. With 20 rows and size 20, page
    // 2 has offset 20 and is refused.
    if (page.page > 1 && page.offset() >= count)
        fail(404, "Invalid page.");
    json out;
    out["count"] = count;
    // With 45 rows and size 20, page 2 ends at 40 and links to page 3; page 3 would end at 60, so
    // its next is null.
    out["next"] = page.offset() + page.size < count ? json(pageLink(base, req, page.page + 1, after)) : json();
    // Carries no "after", so going back is done by page number.
    out["previous"] = page.page > 1 ? json(pageLink(base, req, page.page - 1)) : json();
    out["results"] = std::move(results);
    return out;
}

// Reads four columns from `first` on, in the order id, name, created, updated, so any query that
// selects them in that order can use it at any position.
json regionJson(Statement& st, int first) {
    json out;
    out["id"] = st.int64(first);
    out["region_name"] = st.text(first + 1);
    out["created_at"] = st.text(first + 2);
    out["updated_at"] = st.text(first + 3);
    return out;
}

// Columns of a church row followed by its region's, for churchJson.
constexpr const char* kChurchColumns = "c.id, c.congregation_name, c.status, c.created_at, c.updated_at, "
                                       "r.id, r.region_name, r.created_at, r.updated_at";

json churchJson(Statement& st, int first) {
    json out;
    out["id"] = st.int64(first);
    out["congregation_name"] = st.text(first + 1);
    // The region's four columns follow the five of the church. The reply keeps the order in which
    // keys are set here, not the column order, because json is the ordered variant.
    out["region"] = regionJson(st, first + 5);
    out["status"] = st.int64(first + 2);
    out["created_at"] = st.text(first + 3);
    out["updated_at"] = st.text(first + 4);
    return out;
}

// Columns 0 to 3 are the service, 4 to 8 its congregation and 9 to 12 the region. serviceJson()
// reads them by position, so a change to this list has to be made there too. Callers append their
// own WHERE and ORDER BY.
constexpr const char* kServiceSelect =
    "SELECT s.id, s.service_name, s.created_at, s.updated_at, c.id, c.congregation_name, c.status, c.created_at, "
    "c.updated_at, r.id, r.region_name, r.created_at, r.updated_at FROM services s "
    "JOIN congregations c ON c.id = s.congregation_id JOIN regions r ON r.id = c.region_id";

json serviceJson(Statement& st) {
    json out;
    out["id"] = st.int64(0);
    out["service_name"] = st.text(1);
    out["congregation"] = churchJson(st, 4);
    out["created_at"] = st.text(2);
    out["updated_at"] = st.text(3);
    return out;
}

// The caller must hold the store lock. None means that no such row exists: attendanceJson() then
// writes null, while createService() expects the row it has just inserted.
std::optional<json> serviceById(SimStore& store, std::int64_t id) {
    Statement st(store.db(), std::string(kServiceSelect) + " WHERE s.id = ?");
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    return serviceJson(st);
}

std::string photoPath(std::int64_t personId) {
    // Has to match the photo route in the constructor, or the links handed out lead to 404.
    return "/media/people/" + std::to_string(personId) + ".png";
}

json personJson(SimStore& store, std::int64_t id, const std::string& base) {
    // The outer joins keep a person without a congregation or service in the result; an inner join
    // would drop the row and end in the error below. The columns are read by position, up to 17.
    Statement st(store.db(), "SELECT p.id, p.chinese_name, p.english_name, p.email, p.hp, p.identity_number, "
                             "p.identity_type, p.sex, p.birth_date, p.religion, p.is_trashed, p.created_at, "
                             "p.updated_at, p.has_photo, c.id, c.congregation_name, s.id, s.service_name "
                             "FROM people p LEFT JOIN congregations c ON c.id = p.congregation_id "
                             "LEFT JOIN services s ON s.id = p.service_id WHERE p.id = ?");
    st.bind(1, id);
    // The id comes from a row read or written under the same lock, so a miss is an internal error.
    // StoreError is not an HttpError, so it passes respond() and ends as a 500.
    if (!st.step())
        throw StoreError("person " + std::to_string(id) + " vanished");
    json out;
    out["id"] = st.int64(0);
    out["chinese_name"] = optionalText(st.optionalText(1));
    out["english_name"] = optionalText(st.optionalText(2));
    out["email"] = optionalText(st.optionalText(3));
    out["hp"] = optionalText(st.optionalText(4));
    out["identity_number"] = optionalText(st.optionalText(5));
    out["identity_type"] = optionalText(st.optionalText(6));
    out["sex"] = optionalInteger(st.optionalInt64(7));
    out["birth_date"] = optionalText(st.optionalText(8));
    out["religion"] = optionalInteger(st.optionalInt64(9));
    out["is_trashed"] = st.int64(10) != 0;
    auto cards = json::array();
    // A second statement is run while `st` still stands on its row, because columns 11 to 17 are
    // read after the cards. SQLite allows several open statements on one connection.
    Statement cardRows(store.db(), "SELECT id, card_number, card_nfc_number, old_card_number, date FROM member_cards "
                                   "WHERE people_id = ? ORDER BY id");
    cardRows.bind(1, id);
    while (cardRows.step()) {
        json card;
        card["id"] = cardRows.int64(0);
        card["card_number"] = cardRows.text(1);
        card["card_nfc_number"] = optionalText(cardRows.optionalText(2));
        card["old_card_number"] = optionalText(cardRows.optionalText(3));
        card["date"] = cardRows.text(4);
        cards.push_back(std::move(card));
    }
    out["member_card"] = std::move(cards);
    out["created_at"] = st.text(11);
    out["updated_at"] = st.text(12);
    out["photo_url"] = st.int64(13) ? json(base + photoPath(id)) : json();
    // Presence is tested on the joined id, which is NULL when the outer join found nothing; the
    // name is read after that test.
    out["congregation"] =
        st.optionalInt64(14) ? json{{"id", st.int64(14)}, {"congregation_name", st.text(15)}} : json();
    out["service"] = st.optionalInt64(16) ? json{{"id", st.int64(16)}, {"service_name", st.text(17)}} : json();
    return out;
}

// Expects the columns attendance id, person id, service id, time and method, in that order.
// `services` caches finished service objects between calls, so a page of 20 check-ins to one
// service looks it up once; a service that is not found is cached as null. The person is read anew
// for each row.
json attendanceJson(SimStore& store, Statement& st, const std::string& base, int zoneOffset,
                    std::map<std::int64_t, json>& services) {
    const std::int64_t serviceId = st.int64(2);
    auto cached = services.find(serviceId);
    if (cached == services.end())
        cached = services.emplace(serviceId, serviceById(store, serviceId).value_or(json())).first;
    json out;
    out["id"] = st.int64(0);
    out["people"] = personJson(store, st.int64(1), base);
    out["service"] = cached->second;
    // Times are stored as microseconds and written out in the simulator's configured zone.
    out["time"] = formatDateTime(st.int64(3), zoneOffset);
    out["check_in_method"] = st.text(4);
    return out;
}

bool isLoopback(const std::string& address) {
    // The last form is an IPv4 client as an IPv6 socket reports it. The test compares text, so it
    // needs a numeric address, not a host name.
    return startsWith(address, "127.") || address == "::1" || startsWith(address, "::ffff:127.");
}

// The canonical form of a submission: reordered keys or spacing are still the same request.
std::string fingerprint(const httplib::Request& req) {
    // parseJson() returns the plain nlohmann::json, which sorts its keys, and not the ordered
    // alias used elsewhere. That is what makes {"b":1,"a":2} and {"a":2,"b":1} equal; with the
    // ordered type they would differ. 12 and 12.0 still count as different. A body that does not
    // parse is compared byte for byte.
    const auto body = parseJson(req.body);
    return req.method + " " + req.path + "\n" +
           (body ? body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : req.body);
}

std::int64_t nowSeconds() {
    return nowMicros() / 1'000'000;
}

} // namespace

// Loads the token epoch and builds the route table. The dummy hash is made once from a random
// password, for login() to check against when a name is unknown. Routes keep a pointer to this
// object, so it must stay in place for as long as requests are served.
PortalServer::PortalServer(SimStore& store, const SimOptions& options, std::string signingSecret, bool tls)
    : m_store(store)
    , m_options(options)
    , m_tokens(std::move(signingSecret))
    , m_tls(tls)
    , m_dummyHash(hashPassword(base64UrlEncode(randomBytes(12)))) {
    {
        auto lock = m_store.lock();
        // Read back from the store so that tokens revoked before a restart stay revoked. Without a
        // readable value the epoch is 0.
        m_tokenEpoch = parseInteger(m_store.meta("token_epoch").value_or("0")).value_or(0);
    }
    // Turns a member function into a Handler that ignores the regex match; withId below passes on
    // the first capture group as a number.
    const auto plain = [](void (PortalServer::*method)(const httplib::Request&, httplib::Response&),
                          PortalServer* self) -> Handler {
        return [method, self](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
            (self->*method)(req, res);
        };
    };
    const auto withId = [](void (PortalServer::*method)(const httplib::Request&, httplib::Response&, std::int64_t),
                           PortalServer* self) -> Handler {
        return [method, self](const httplib::Request& req, httplib::Response& res, const std::smatch& match) {
            // The patterns admit 18 digits at most, which fit into 64 bits; a pattern with more
            // digits would reach the 404 here on overflow.
            const auto id = parseInteger(match[1].str());
            if (!id)
                fail(404, "Not found.");
            (self->*method)(req, res, *id);
        };
    };
    // The third field says whether a bearer token is needed. Patterns must match the whole path,
    // so "/api/attendances/" does not catch "/api/attendances/card/", and a missing final slash is
    // a 404. If two entries fit both path and method, the earlier one wins.
    m_routes = {
        {"POST", std::regex("/auth/login/"), false, plain(&PortalServer::login, this)},
        {"POST", std::regex("/auth/token/refresh/"), false, plain(&PortalServer::refresh, this)},
        {"GET", std::regex("/api/regions/"), true, plain(&PortalServer::regions, this)},
        {"GET", std::regex("/api/congregations/"), true, plain(&PortalServer::congregations, this)},
        {"GET", std::regex("/api/services/"), true, plain(&PortalServer::listServices, this)},
        {"POST", std::regex("/api/services/"), true, plain(&PortalServer::createService, this)},
        {"GET", std::regex("/api/attendances/"), true, plain(&PortalServer::listAttendances, this)},
        {"POST", std::regex("/api/attendances/"), true, plain(&PortalServer::submitAttendance, this)},
        {"POST", std::regex("/api/attendances/card/"), true, plain(&PortalServer::submitCardAttendance, this)},
        {"POST", std::regex("/api/attendances/new_people/"), true,
         plain(&PortalServer::submitNewPersonAttendance, this)},
        {"DELETE", std::regex("/api/attendances/([0-9]{1,18})/"), true, withId(&PortalServer::deleteAttendance, this)},
        {"GET", std::regex("/api/people/directory/"), true, plain(&PortalServer::peopleDirectory, this)},
        {"GET", std::regex("/api/people/all/"), true, plain(&PortalServer::searchPeople, this)},
        {"GET", std::regex("/media/people/([0-9]{1,18})\\.png"), false, withId(&PortalServer::photo, this)},
    };
}

void PortalServer::install(httplib::Server& server) {
    // Longer bodies are answered by the server itself with 413, before any handler runs.
    server.set_payload_max_length(m_options.maxBodyBytes);
    // Headers and body leave in separate writes; without this a delayed ACK stalls every reply.
    server.set_tcp_nodelay(true);
    const auto entry = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    // One entry for all paths, so requests to unknown paths are also counted and can meet a fault;
    // the routing proper is in dispatch().
    server.Get(".*", entry);
    server.Post(".*", entry);
    server.Put(".*", entry);
    server.Patch(".*", entry);
    server.Delete(".*", entry);
    server.Options(".*", entry);
    // Replies the server makes by itself (413, 400 for an unreadable request) get a JSON body too.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // The server calls this for each error status, also for replies made here.
        // sendUncompressed() has emptied the body of those but left a Content-Type, so both have
        // to be tested; going by the body alone would overwrite them.
        if (res.body.empty() && !res.has_header("Content-Type") && res.status != 204) {
            const char* text = res.status == 413   ? "Request body too large"
                               : res.status == 404 ? "Not found."
                                                   : "Bad request";
            sendJson(res, res.status, detail(text));
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            // Rethrowing is the way to reach the type behind an exception_ptr. The message goes to
            // stderr, and the client gets a fixed text.
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "portal-sim: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), what.c_str());
        sendJson(res, 500, detail("Internal server error"));
    });
}

void PortalServer::handle(const httplib::Request& req, httplib::Response& res) {
    // The order is fixed: runIdempotent() reads res.body to record it, so the body can be turned
    // into a stream only when all handling is done.
    respond(req, res);
    sendUncompressed(res);
}

void PortalServer::respond(const httplib::Request& req, httplib::Response& res) {
    try {
        // Comes before counting and faults, so a rule on "*" cannot lock a test out of the
        // controls that remove it, and admin calls do not show up in the counts.
        if (startsWith(req.path, "/_admin/")) {
            admin(req, res);
            return;
        }
        {
            std::lock_guard guard(m_countsMutex);
            // Bounded, so a scan of random paths cannot grow it without end.
            const auto name = req.method + " " + req.path;
            // Once 10000 names are known, new ones are ignored while known ones still count up.
            // The count is taken before the fault, so requests that are dropped or refused are
            // included.
            if (m_requestCounts.size() < 10000 || m_requestCounts.count(name))
                ++m_requestCounts[name];
        }
        // Called once per request, because a matching call uses the rule up by one. The counts
        // mutex is already released here, so the pause below does not hold up other requests.
        const auto fault = m_faults.take(req.method, req.path);
        if (fault && fault->latencyMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->latencyMs));
        // Nothing has reached the store at this point, so a retry finds the data as it was.
        if (fault && fault->drop == Drop::BeforeHandling) {
            dropConnection(res);
            return;
        }
        if (fault && fault->status != 0) {
            // A text body goes out as plain text, which lets a test send something that is not
            // JSON; any other value is sent as JSON, and null stands for the default message.
            if (fault->body.is_string())
                res.set_content(fault->body.get<std::string>(), "text/plain");
            else
                res.set_content((fault->body.is_null() ? detail("Injected fault") : fault->body).dump(),
                                "application/json");
            res.status = fault->status;
            return;
        }
        dispatch(req, res);
        // The handler's changes are already stored when the connection breaks, which is the case
        // where a client has to retry with the same key. An HttpError from dispatch() skips this
        // line and is answered normally.
        if (fault && fault->drop == Drop::AfterHandling)
            dropConnection(res);
    } catch (const HttpError& error) {
        sendJson(res, error.status, error.body);
    }
}

void PortalServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    std::smatch match;
    std::vector<std::string> allowed;
    const Route* route = nullptr;
    // HEAD is served by the GET route; the server leaves out the body.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& candidate : m_routes) {
        std::smatch m;
        if (!std::regex_match(req.path, m, candidate.pattern))
            continue;
        // Collects the methods of all entries that fit the path, which tells an unknown path (404)
        // from a known path with the wrong method (405).
        allowed.push_back(candidate.method);
        if (candidate.method == method && !route) {
            route = &candidate;
            // The match holds iterators into req.path, which outlives the handler call.
            match = m;
        }
    }
    if (allowed.empty())
        fail(404, "Not found.");
    if (!route) {
        // For PUT on /api/services/ this gives "GET, POST".
        std::string allow;
        for (const auto& m : allowed)
            allow += (allow.empty() ? "" : ", ") + m;
        // Headers set before fail() survive, because sendJson() changes the status and content but
        // does not clear the other headers. The 401 below relies on this too.
        res.set_header("Allow", allow);
        fail(405, "Method \"" + req.method + "\" not allowed.");
    }
    // Checked after routing, so an unknown path is a 404 with or without a token.
    if (route->needsAuth && !authenticate(req)) {
        res.set_header("WWW-Authenticate", "Bearer realm=\"api\"");
        fail(401, req.has_header("Authorization") ? "Given token not valid for any token type"
                                                  : "Authentication credentials were not provided.");
    }
    const auto run = [&] { route->handler(req, res, match); };
    const auto key = req.get_header_value("X-Idempotency-Key");
    // Login and refresh need no token and so never get here with a key in effect: tokens they
    // issue are not written to the idempotency table. On GET the key is ignored.
    if (route->needsAuth && (req.method == "POST" || req.method == "DELETE") && !key.empty())
        runIdempotent(req, res, key, run);
    else
        run();
}

void PortalServer::runIdempotent(const httplib::Request& req, httplib::Response& res, const std::string& key,
                                 const std::function<void()>& handler) {
    if (key.size() > kMaxKeyLength)
        fail(400, "X-Idempotency-Key is too long");
    // The fingerprint leaves out the query string and is computed before the lock is taken, so
    // parsing a large body does not block others.
    const std::string print = fingerprint(req);
    // The lock spans lookup, the operation and the record of its answer, so two concurrent requests
    // with one key cannot both carry it out.
    auto lock = m_store.lock();
    {
        // The block destroys the lookup statement before the handler starts to write.
        Statement seen(m_store.db(),
                       "SELECT fingerprint, status, body, content_type FROM idempotency_keys WHERE key = ?");
        seen.bind(1, key);
        if (seen.step()) {
            // Same key, other method, path or body: refused without touching the recorded answer,
            // which stays valid for the first request.
            if (seen.text(0) != print)
                fail(422, "X-Idempotency-Key was already used with a different request");
            res.status = static_cast<int>(seen.int64(1));
            res.set_header("Idempotent-Replayed", "true");
            // A recorded 204 has neither body nor type, so setting content is skipped for it.
            if (!seen.text(2).empty() || res.status != 204)
                res.set_content(seen.text(2), seen.text(3));
            return;
        }
    }
    try {
        // Runs with the store lock held, and the handler locks again on the same thread. Its
        // HttpErrors are caught here and not in respond(), so that refusals are recorded as well:
        // a repeated key gets the same 400 even if the data would now allow the request.
        handler();
    } catch (const HttpError& error) {
        sendJson(res, error.status, error.body);
    }
    // A server failure is not an answer worth repeating: the retry gets a fresh attempt.
    if (res.status >= 500)
        return;
    Statement remember(m_store.db(), "INSERT INTO idempotency_keys(key, fingerprint, status, body, content_type) "
                                     "VALUES(?, ?, ?, ?, ?)");
    // In cpp-httplib -1 means that no status was set, which goes out as 200, so that is what gets
    // recorded. The body is still a plain string here, as handle() turns it into a stream later.
    remember.bindAll({key, print, std::int64_t{res.status == -1 ? 200 : res.status}, res.body,
                      res.get_header_value("Content-Type")});
    remember.run();
}

std::optional<PortalServer::Caller> PortalServer::authenticate(const httplib::Request& req) {
    const auto header = req.get_header_value("Authorization");
    // Accepts the scheme as "Bearer" or "bearer". The length test rules out headers too short to
    // hold the seven characters that are cut off below.
    if (header.size() < 7 || (header.compare(0, 7, "Bearer ") != 0 && header.compare(0, 7, "bearer ") != 0))
        return std::nullopt;
    // Asks for the type "access", as refresh() asks for "refresh", so that the two kinds of token
    // are told apart. The epoch is the one that revoke-tokens raises.
    const auto claims = m_tokens.verify(trimmed(header.substr(7)), "access", m_tokenEpoch, nowSeconds());
    if (!claims)
        return std::nullopt;
    auto lock = m_store.lock();
    Statement account(m_store.db(), "SELECT username FROM accounts WHERE id = ?");
    account.bind(1, claims->userId);
    // The account is looked up on each request, so one that was removed or renamed loses access
    // before its token expires. Comparing the name also covers an id that now belongs to someone
    // else.
    if (!account.step() || account.text(0) != claims->username)
        return std::nullopt;
    return Caller{claims->userId, claims->username};
}

// Links use the host the client itself asked for, so they also work through a forwarded port or
// another name for this machine.
std::string PortalServer::baseUrl(const httplib::Request& req) const {
    const std::string scheme = m_tls ? "https://" : "http://";
    const auto host = req.get_header_value("Host");
    bool plausible = !host.empty() && host.size() <= 255;
    // Admits what a name, an IPv4 or bracketed IPv6 address and a port consist of; a host with a
    // slash, quote or blank would break the links. The cast is needed because isalnum() is
    // undefined for negative char values.
    for (char c : host)
        plausible = plausible && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
                                  c == '[' || c == ']');
    if (plausible)
        return scheme + host;
    const bool v6 = req.local_addr.find(':') != std::string::npos;
    return scheme + (v6 ? "[" + req.local_addr + "]" : req.local_addr) + ":" + std::to_string(req.local_port);
}

void PortalServer::login(const httplib::Request& req, httplib::Response& res) {
    const auto body = parseBody(req);
    const auto username = requireText(body, "username", 150);
    const auto password = requireText(body, "password", 1024);
    auto lock = m_store.lock();
    Statement account(m_store.db(), "SELECT a.id, a.password_hash, a.user_type, a.region_id, r.region_name, "
                                    "a.congregation_id, c.congregation_name FROM accounts a "
                                    "LEFT JOIN regions r ON r.id = a.region_id "
                                    "LEFT JOIN congregations c ON c.id = a.congregation_id WHERE a.username = ?");
    account.bind(1, username);
    // The result is kept and tested last: in the line below verifyPassword() has to stand before
    // `found`, or the && would skip the hash for unknown names.
    const bool found = account.step();
    // An unknown name costs as much as a wrong password, so timing does not tell names apart.
    const bool valid = verifyPassword(password, found ? account.text(1) : m_dummyHash) && found;
    if (!valid)
        fail(401, "No active account found with the given credentials");
    const auto now = nowSeconds();
    // One claims object serves both tokens: after the access token is issued, its type and expiry
    // are overwritten for the refresh token. Both carry the same issue time and epoch.
    TokenClaims claims{account.int64(0), username, "access", now + m_options.accessTtl, m_tokenEpoch};
    json out;
    out["access"] = m_tokens.issue(claims, now);
    claims.tokenType = "refresh";
    claims.expiresAt = now + m_options.refreshTtl;
    out["refresh"] = m_tokens.issue(claims, now);
    out["user_type"] = account.text(2);
    out["username"] = username;
    // The congregation and region keys are left out, not set to null, when the account has none.
    if (account.optionalInt64(5)) {
        out["congregation_id"] = account.int64(5);
        out["congregation_name"] = account.text(6);
    }
    if (account.optionalInt64(3)) {
        out["region_id"] = account.int64(3);
        out["region_name"] = account.text(4);
    }
    sendJson(res, 200, out);
}

void PortalServer::refresh(const httplib::Request& req, httplib::Response& res) {
    const auto body = parseBody(req);
    const auto token = requireText(body, "refresh", 4096);
    const auto claims = m_tokens.verify(token, "refresh", m_tokenEpoch, nowSeconds());
    auto lock = m_store.lock();
    // `!claims` comes first, so the query below does not dereference an empty value. The count
    // refuses tokens whose account has been removed or renamed.
    if (!claims || m_store.scalar("SELECT COUNT(*) FROM accounts WHERE id = ? AND username = ?",
                                  {claims->userId, claims->username}) == 0) {
        // Written directly and not through fail(), because this reply has a "code" next to the
        // detail.
        sendJson(res, 401, json{{"detail", "Token is invalid or expired"}, {"code", "token_not_valid"}});
        return;
    }
    const auto now = nowSeconds();
    // The copy keeps the user and epoch of the refresh token. No new refresh token is issued, so
    // the client goes on using the old one until it expires.
    TokenClaims access = *claims;
    access.tokenType = "access";
    access.expiresAt = now + m_options.accessTtl;
    sendJson(res, 200, json{{"access", m_tokens.issue(access, now)}});
}

void PortalServer::regions(const httplib::Request& req, httplib::Response& res) {
    const auto page = pageRequest(req, 100);
    // Held over both queries, so the count and the rows describe the same state. The other lists
    // do the same.
    auto lock = m_store.lock();
    const auto count = m_store.scalar("SELECT COUNT(*) FROM regions");
    Statement st(m_store.db(),
                 "SELECT id, region_name, created_at, updated_at FROM regions ORDER BY id LIMIT ? OFFSET ?");
    st.bindAll({page.size, page.offset()});
    auto results = json::array();
    while (st.step())
        results.push_back(regionJson(st, 0));
    sendJson(res, 200, envelope(baseUrl(req), req, count, page, std::move(results)));
}

void PortalServer::congregations(const httplib::Request& req, httplib::Response& res) {
    const auto page = pageRequest(req, 100);
    const auto regionId = queryInteger(req, "region_id");
    // One condition serves both the count and the rows, so that the page links agree with the
    // filter.
    const std::string where = regionId ? " WHERE c.region_id = ?" : "";
    std::vector<SqlValue> args;
    if (regionId)
        args.emplace_back(*regionId);
    auto lock = m_store.lock();
    const auto count = m_store.scalar("SELECT COUNT(*) FROM congregations c" + where, args);
    Statement st(m_store.db(), std::string("SELECT ") + kChurchColumns +
                                   " FROM congregations c JOIN regions r ON r.id = c.region_id" + where +
                                   " ORDER BY c.id LIMIT ? OFFSET ?");
    // The page values are added after the count query has used `args`, since that statement has no
    // placeholders for them. Their order follows LIMIT ? OFFSET ?.
    args.emplace_back(page.size);
    args.emplace_back(page.offset());
    st.bindAll(args);
    auto results = json::array();
    while (st.step())
        results.push_back(churchJson(st, 0));
    sendJson(res, 200, envelope(baseUrl(req), req, count, page, std::move(results)));
}

void PortalServer::listServices(const httplib::Request& req, httplib::Response& res) {
    const auto page = pageRequest(req, 100);
    // The parameter is called "congregation" here, while listAttendances() takes
    // "congregation_id".
    const auto churchId = queryInteger(req, "congregation");
    const std::string where = churchId ? " WHERE s.congregation_id = ?" : "";
    std::vector<SqlValue> args;
    if (churchId)
        args.emplace_back(*churchId);
    auto lock = m_store.lock();
    const auto count = m_store.scalar("SELECT COUNT(*) FROM services s" + where, args);
    Statement st(m_store.db(), kServiceSelect + where + " ORDER BY s.id LIMIT ? OFFSET ?");
    args.emplace_back(page.size);
    args.emplace_back(page.offset());
    st.bindAll(args);
    auto results = json::array();
    while (st.step())
        results.push_back(serviceJson(st));
    sendJson(res, 200, envelope(baseUrl(req), req, count, page, std::move(results)));
}

void PortalServer::createService(const httplib::Request& req, httplib::Response& res) {
    const auto body = parseBody(req);
    // The 200 bytes are measured before trimming. The trimmed name is what gets compared and
    // stored, so " Choir " and "Choir" are the same service.
    const auto name = trimmed(requireText(body, "service_name", 200));
    const auto churchId = requireInteger(body, "congregation_id");
    if (name.empty())
        fail(400, "\"service_name\" must not be blank");
    auto lock = m_store.lock();
    if (m_store.scalar("SELECT COUNT(*) FROM congregations WHERE id = ?", {churchId}) == 0)
        fail(400, "No congregation " + std::to_string(churchId));
    // The check and the insert happen under one lock, so two requests at once cannot both find the
    // name free. Another congregation may use the same name.
    if (m_store.scalar("SELECT COUNT(*) FROM services WHERE congregation_id = ? AND service_name = ?",
                       {churchId, name}) > 0)
        fail(400, "This congregation already has a service named \"" + name + "\"");
    const auto now = formatDateTime(nowMicros(), m_options.zoneOffset);
    Statement insert(m_store.db(),
                     "INSERT INTO services(service_name, congregation_id, created_at, updated_at) VALUES(?, ?, ?, ?)");
    insert.bindAll({name, churchId, now, now});
    insert.run();
    // The new id must be read before any other insert on this connection; the lock keeps other
    // requests out.
    sendJson(res, 201, serviceById(m_store, m_store.lastInsertId()).value());
}

void PortalServer::listAttendances(const httplib::Request& req, httplib::Response& res) {
    const auto page = pageRequest(req, 20);
    // A condition that is true for every row, so each filter can simply append " AND ...". Each
    // filter adds its values in the order of its placeholders.
    std::string where = " WHERE 1 = 1";
    std::vector<SqlValue> args;
    if (const auto id = queryInteger(req, "service_id")) {
        where += " AND a.service_id = ?";
        args.emplace_back(*id);
    }
    if (const auto id = queryInteger(req, "congregation_id")) {
        where += " AND s.congregation_id = ?";
        args.emplace_back(*id);
    }
    if (const auto id = queryInteger(req, "region_id")) {
        where += " AND c.region_id = ?";
        args.emplace_back(*id);
    }
    if (req.has_param("date") && !req.get_param_value("date").empty()) {
        // A date covers the time from its midnight up to, but not including, the next midnight in
        // the configured zone, so a check-in at exactly 00:00 belongs to one day only.
        const auto day = parseDate(req.get_param_value("date"));
        if (!day)
            fail(400, "\"date\" must be YYYY-MM-DD");
        where += " AND a.time_us >= ? AND a.time_us < ?";
        args.emplace_back(dayStartMicros(*day, m_options.zoneOffset));
        args.emplace_back(dayStartMicros(*day + 1, m_options.zoneOffset));
    }
    if (const auto search = trimmed(req.get_param_value("search")); !search.empty()) {
        where += " AND (p.chinese_name LIKE ? ESCAPE '\\' OR p.english_name LIKE ? ESCAPE '\\' OR p.hp LIKE ? "
                 "ESCAPE '\\' OR EXISTS (SELECT 1 FROM member_cards m WHERE m.people_id = p.id AND "
                 "(m.card_number LIKE ? ESCAPE '\\' OR m.card_nfc_number LIKE ? ESCAPE '\\')))";
        // One copy of the pattern for each of the five LIKE placeholders. The cards are tested
        // with EXISTS and not joined, because a person with two matching cards would otherwise
        // appear twice and be counted twice.
        args.insert(args.end(), 5, containsPattern(search));
    }
    // Shared by both queries. All joins are needed even without a filter, as the conditions above
    // refer to s, c and p.
    const std::string from = " FROM attendances a JOIN services s ON s.id = a.service_id "
                             "JOIN congregations c ON c.id = s.congregation_id JOIN people p ON p.id = a.people_id";
    auto lock = m_store.lock();
    const auto count = m_store.scalar("SELECT COUNT(*)" + from + where, args);
    // The id breaks ties between equal times; without it rows could change places between pages
    // and be shown twice or missed.
    Statement st(m_store.db(), "SELECT a.id, a.people_id, a.service_id, a.time_us, a.check_in_method" + from + where +
                                   " ORDER BY a.time_us DESC, a.id DESC LIMIT ? OFFSET ?");
    args.emplace_back(page.size);
    args.emplace_back(page.offset());
    st.bindAll(args);
    const auto base = baseUrl(req);
    std::map<std::int64_t, json> services;
    auto results = json::array();
    while (st.step())
        results.push_back(attendanceJson(m_store, st, base, m_options.zoneOffset, services));
    sendJson(res, 200, envelope(base, req, count, page, std::move(results)));
}

// Last step of the three submit handlers. The caller must hold the store lock, which keeps
// lastInsertId() tied to this insert, and must have checked that the person and service exist.
void PortalServer::recordAttendance(const httplib::Request& req, httplib::Response& res, std::int64_t personId,
                                    std::int64_t serviceId, std::int64_t timeMicros, const char* method) {
    const auto key = req.get_header_value("X-Idempotency-Key");
    Statement insert(m_store.db(), "INSERT INTO attendances(people_id, service_id, time_us, check_in_method, "
                                   "idempotency_key, created_at) VALUES(?, ?, ?, ?, ?, ?)");
    // The key is stored with the row, NULL when there is none, so that the admin endpoint can
    // count how many check-ins one key produced.
    insert.bindAll({personId, serviceId, timeMicros, std::string(method), key.empty() ? SqlValue() : SqlValue(key),
                    formatDateTime(nowMicros(), m_options.zoneOffset)});
    insert.run();
    // Reads the row back so that the reply is built by the same function as the list entries and
    // has the same form.
    Statement row(m_store.db(),
                  "SELECT id, people_id, service_id, time_us, check_in_method FROM attendances WHERE id = ?");
    row.bind(1, m_store.lastInsertId());
    row.step();
    std::map<std::int64_t, json> services;
    sendJson(res, 201, attendanceJson(m_store, row, baseUrl(req), m_options.zoneOffset, services));
}

namespace {

// Reads the required "time" field as microseconds. It needs no lock, so handlers call it before
// they take one.
std::int64_t requireTime(const json& body, int zoneOffset) {
    const auto text = requireText(body, "time", 64);
    const auto micros = parseDateTime(text, zoneOffset);
    if (!micros)
        fail(400, "\"time\" must be an ISO-8601 date-time");
    return *micros;
}

// The caller must hold the store lock until its insert, or the service could be gone by then. The
// answer is 400 and not 404, because the id comes from the body and not from the path.
void requireService(SimStore& store, std::int64_t serviceId) {
    if (store.scalar("SELECT COUNT(*) FROM services WHERE id = ?", {serviceId}) == 0)
        fail(400, "No service " + std::to_string(serviceId));
}

} // namespace

void PortalServer::submitAttendance(const httplib::Request& req, httplib::Response& res) {
    const auto body = parseBody(req);
    const auto personId = requireInteger(body, "people_id");
    const auto serviceId = requireInteger(body, "service_id");
    const auto time = requireTime(body, m_options.zoneOffset);
    // Taken after the body is validated, so malformed requests do not wait for the store.
    auto lock = m_store.lock();
    requireService(m_store, serviceId);
    if (m_store.scalar("SELECT COUNT(*) FROM people WHERE id = ?", {personId}) == 0)
        fail(400, "No person " + std::to_string(personId));
    recordAttendance(req, res, personId, serviceId, time, "manual");
}

void PortalServer::submitCardAttendance(const httplib::Request& req, httplib::Response& res) {
    const auto body = parseBody(req);
    const auto card = requireText(body, "card_nfc_number", 64);
    const auto serviceId = requireInteger(body, "service_id");
    const auto time = requireTime(body, m_options.zoneOffset);
    // requireText() lets an empty text through, and an empty number identifies no card.
    if (card.empty())
        fail(400, "\"card_nfc_number\" must not be empty");
    auto lock = m_store.lock();
    requireService(m_store, serviceId);
    Statement holder(m_store.db(), "SELECT people_id FROM member_cards WHERE card_nfc_number = ?");
    holder.bind(1, card);
    // An unknown card is a 404 while an unknown service is a 400, so a client can tell the two by
    // status.
    if (!holder.step())
        fail(404, "No person holds the card " + card);
    // The holder statement still stands on its row while the id is read.
    recordAttendance(req, res, holder.int64(0), serviceId, time, "nfc_card");
}

void PortalServer::submitNewPersonAttendance(const httplib::Request& req, httplib::Response& res) {
    const auto body = parseBody(req);
    const auto name = trimmed(requireText(body, "chinese_name", 200));
    const auto serviceId = requireInteger(body, "service_id");
    const auto time = requireTime(body, m_options.zoneOffset);
    // Stays NULL when "hp" is absent or null. A given number is trimmed, and a blank one is stored
    // as an empty text, not as NULL.
    SqlValue phone;
    if (body.contains("hp") && !body["hp"].is_null())
        phone = trimmed(requireText(body, "hp", 32));
    if (name.empty())
        fail(400, "\"chinese_name\" must not be blank");
    auto lock = m_store.lock();
    requireService(m_store, serviceId);
    // Joins the person and the check-in: commit() comes last, so an exception in between leaves
    // neither committed. Declared after the lock, so it is destroyed while the lock is still held.
    Transaction tx(m_store);
    const auto now = formatDateTime(nowMicros(), m_options.zoneOffset);
    // Takes the congregation from the service's own row, so the new person belongs to the service
    // attended. requireService() must come first: with no such service the SELECT would insert
    // nothing, and lastInsertId() would name an older row.
    Statement person(m_store.db(), "INSERT INTO people(chinese_name, hp, congregation_id, service_id, created_at, "
                                   "updated_at) SELECT ?, ?, congregation_id, id, ?, ? FROM services WHERE id = ?");
    person.bindAll({name, phone, now, now, serviceId});
    person.run();
    // The argument is evaluated before the call, so it is the person's id and not that of the
    // check-in inserted inside.
    recordAttendance(req, res, m_store.lastInsertId(), serviceId, time, "manual");
    tx.commit();
}

void PortalServer::deleteAttendance(const httplib::Request&, httplib::Response& res, std::int64_t id) {
    auto lock = m_store.lock();
    Statement remove(m_store.db(), "DELETE FROM attendances WHERE id = ?");
    remove.bind(1, id);
    remove.run();
    // Whether the row existed is learned from the delete itself. A second delete gets 404, unless
    // it repeats an idempotency key and has the recorded 204 replayed.
    if (m_store.changes() == 0)
        fail(404, "Not found.");
    res.status = 204;
}

void PortalServer::peopleDirectory(const httplib::Request& req, httplib::Response& res) {
    const auto page = pageRequest(req, 100);
    auto lock = m_store.lock();
    const auto count = m_store.scalar("SELECT COUNT(*) FROM people");
    // Our own "next" links name the last id of the page, so a deep page starts from the index
    // instead of stepping over every person before it. A plain page number still works.
    const auto after = req.has_param("after") ? parseInteger(req.get_param_value("after")) : std::nullopt;
    // The subquery picks the card with the lowest id, so someone with several cards still gives
    // one row. The ending depends on `after`, and so do the values bound below: with after=100 and
    // size 50 it reads the first 50 people whose id is above 100.
    Statement st(m_store.db(),
                 std::string("SELECT p.id, p.chinese_name, p.english_name, p.hp, p.birth_date, p.has_photo, "
                             "(SELECT m.card_nfc_number FROM member_cards m WHERE m.people_id = p.id ORDER BY m.id "
                             "LIMIT 1), c.congregation_name FROM people p LEFT JOIN congregations c ON c.id = "
                             "p.congregation_id") +
                     (after ? " WHERE p.id > ? ORDER BY p.id LIMIT ?" : " ORDER BY p.id LIMIT ? OFFSET ?"));
    if (after)
        st.bindAll({*after, page.size});
    else
        st.bindAll({page.size, page.offset()});
    std::int64_t lastId = 0;
    const auto base = baseUrl(req);
    auto results = json::array();
    while (st.step()) {
        json entry;
        // Ends up as the highest id on the page, as rows come in id order, and goes into the next
        // link.
        lastId = st.int64(0);
        entry["people_id"] = lastId;
        entry["chi_name"] = optionalText(st.optionalText(1));
        entry["eng_name"] = optionalText(st.optionalText(2));
        entry["phone_number"] = optionalText(st.optionalText(3));
        entry["date_of_birth"] = optionalText(st.optionalText(4));
        entry["photo"] = st.int64(5) ? json(base + photoPath(st.int64(0))) : json();
        entry["nfc_number"] = optionalText(st.optionalText(6));
        entry["congregation"] = optionalText(st.optionalText(7));
        results.push_back(std::move(entry));
    }
    // The count and the page number still decide whether there is a next page, also when the rows
    // were found through `after`.
    sendJson(res, 200, envelope(base, req, count, page, std::move(results), lastId));
}

void PortalServer::searchPeople(const httplib::Request& req, httplib::Response& res) {
    const auto given = req.get_param_value("access_key");
    // Asked for in addition to the bearer token that the route requires. Without a configured key
    // every search is refused.
    if (!m_options.peopleSearchAccessKey || !constantTimeEquals(given, *m_options.peopleSearchAccessKey))
        fail(403, "Invalid access key.");
    const auto search = trimmed(req.get_param_value("search"));
    auto results = json::array();
    // A blank search returns an empty list and not everyone.
    if (!search.empty()) {
        auto lock = m_store.lock();
        // The numbered placeholder ?1 is used five times but bound once, unlike the plain ones in
        // listAttendances().
        Statement st(m_store.db(),
                     "SELECT p.id FROM people p WHERE p.chinese_name LIKE ?1 ESCAPE '\\' OR p.english_name LIKE ?1 "
                     "ESCAPE '\\' OR p.hp LIKE ?1 ESCAPE '\\' OR EXISTS (SELECT 1 FROM member_cards m WHERE "
                     "m.people_id = p.id AND (m.card_number LIKE ?1 ESCAPE '\\' OR m.card_nfc_number LIKE ?1 "
                     "ESCAPE '\\')) ORDER BY p.id LIMIT ?2");
        st.bindAll({containsPattern(search), static_cast<std::int64_t>(kSearchLimit)});
        const auto base = baseUrl(req);
        while (st.step())
            results.push_back(personJson(m_store, st.int64(0), base));
    }
    json out;
    // Has to be read before the results are moved away below. It counts the people returned, so it
    // does not exceed the search limit.
    out["count"] = results.size();
    out["next"] = nullptr;
    out["previous"] = nullptr;
    out["results"] = std::move(results);
    sendJson(res, 200, out);
}

void PortalServer::photo(const httplib::Request&, httplib::Response& res, std::int64_t id) {
    {
        // Covers the lookup alone; the image is made after the block, so drawing does not hold up
        // other requests.
        auto lock = m_store.lock();
        if (m_store.scalar("SELECT has_photo FROM people WHERE id = ?", {id}) == 0)
            fail(404, "Not found.");
    }
    res.status = 200;
    // 86400 seconds, one day, during which a client may reuse the picture without asking again.
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(portraitPng(id), "image/png");
}

void PortalServer::admin(const httplib::Request& req, httplib::Response& res) {
    // Without a token the controls do not exist; with one they answer only the local machine.
    if (!m_options.adminToken)
        fail(404, "Not found.");
    // The address is that of the connection itself and not taken from a header.
    if (!isLoopback(req.remote_addr))
        fail(403, "Admin endpoints answer loopback clients only");
    if (!constantTimeEquals(req.get_header_value("X-Admin-Token"), *m_options.adminToken))
        fail(403, "Wrong or missing X-Admin-Token");
    // These paths are compared exactly and, apart from the one with a rule id, have no final
    // slash, unlike the API routes.
    const auto& path = req.path;
    const auto& method = req.method;
    if (path == "/_admin/faults" && method == "GET") {
        sendJson(res, 200, json{{"rules", m_faults.list()}});
    } else if (path == "/_admin/faults" && method == "POST") {
        const auto body = parseJson(req.body);
        if (!body)
            fail(400, "Malformed JSON in the request body");
        // add() reports a bad rule by exception; turned into a 400 here, as it would otherwise end
        // as a 500.
        try {
            sendJson(res, 201, m_faults.add(*body));
        } catch (const std::invalid_argument& e) {
            fail(400, e.what());
        }
    } else if (path == "/_admin/faults" && method == "DELETE") {
        m_faults.clear();
        res.status = 204;
    } else if (startsWith(path, "/_admin/faults/") && method == "DELETE") {
        // 15 is the length of "/_admin/faults/", so "/_admin/faults/7" leaves "7". Nothing or
        // anything but a number after it is a 404.
        const auto id = parseInteger(std::string_view(path).substr(15));
        if (!id || !m_faults.remove(*id))
            fail(404, "No such fault rule");
        res.status = 204;
    } else if (path == "/_admin/attendance-counts" && method == "GET") {
        auto lock = m_store.lock();
        // The key form takes precedence and ignores the other parameters. A count above 1 shows a
        // test that a retried submission was carried out more than once.
        if (req.has_param("idempotency_key")) {
            const auto key = req.get_param_value("idempotency_key");
            sendJson(
                res, 200,
                json{{"idempotency_key", key},
                     {"count", m_store.scalar("SELECT COUNT(*) FROM attendances WHERE idempotency_key = ?", {key})}});
            return;
        }
        // A value that is not an integer is refused inside queryInteger(); the message below is
        // for missing values and for unreadable dates.
        const auto personId = queryInteger(req, "people_id");
        const auto serviceId = queryInteger(req, "service_id");
        const auto day = parseDate(req.get_param_value("date"));
        if (!personId || !serviceId || !day)
            fail(400, "Give idempotency_key, or people_id, service_id and date (YYYY-MM-DD)");
        // Uses the same day boundaries as the date filter in listAttendances(), so both agree on
        // which day a check-in belongs to.
        const auto count = m_store.scalar(
            "SELECT COUNT(*) FROM attendances WHERE people_id = ? AND service_id = ? AND time_us >= ? AND time_us < ?",
            {*personId, *serviceId, dayStartMicros(*day, m_options.zoneOffset),
             dayStartMicros(*day + 1, m_options.zoneOffset)});
        sendJson(res, 200,
                 json{{"people_id", *personId},
                      {"service_id", *serviceId},
                      {"date", req.get_param_value("date")},
                      {"count", count}});
    } else if (path == "/_admin/requests" && method == "GET") {
        // The store lock is not needed, since the counts live in memory and start empty with each
        // process.
        std::lock_guard guard(m_countsMutex);
        json counts = json::object();
        for (const auto& [name, count] : m_requestCounts)
            counts[name] = count;
        sendJson(res, 200, json{{"counts", counts}});
    } else if (path == "/_admin/requests" && method == "DELETE") {
        std::lock_guard guard(m_countsMutex);
        m_requestCounts.clear();
        res.status = 204;
    } else if (path == "/_admin/revoke-tokens" && method == "POST") {
        auto lock = m_store.lock();
        const auto epoch = m_tokenEpoch + 1;
        // Stored before the member is changed: if the write throws, memory and store still agree
        // on the old epoch.
        m_store.setMeta("token_epoch", std::to_string(epoch));
        m_tokenEpoch = epoch;
        sendJson(res, 200, json{{"epoch", epoch}});
    } else if (path == "/_admin/stats" && method == "GET") {
        // One lock for all tables, so the numbers belong to the same moment.
        auto lock = m_store.lock();
        json out;
        // A table name cannot be bound as a parameter, so the SQL is put together from this fixed
        // list and not from the request.
        for (const char* table : {"accounts", "regions", "congregations", "services", "people", "member_cards",
                                  "attendances", "idempotency_keys"})
            out[table] = m_store.scalar(std::string("SELECT COUNT(*) FROM ") + table);
        sendJson(res, 200, out);
    } else {
        // Also reached by a known admin path with the wrong method; there is no 405 here.
        fail(404, "Not found.");
    }
}

} // namespace pewmark::sim
