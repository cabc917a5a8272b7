/*
 * Turns the command line into a SimOptions, or into a reason to stop. A table maps each option
 * name to a handler that writes one field, and the loop in parseOptions splits the arguments into
 * names and values and feeds them to it. Handlers report trouble through a shared error string,
 * which the loop checks after each call. Rules that involve a missing option or two options
 * together are checked after the loop.
 */
#include "sim_options.h"

#include "time_text.h"

#include <charconv>
#include <functional>
#include <map>

namespace pewmark::sim {

namespace {

// Accepts the text only if all of it is one number within low and high, both included. For "80x"
// from_chars stops at the x, so end falls short of the text's end and the result is false. Empty
// text, a leading space or plus sign, and a number too large for T fail as well. On failure out
// keeps its old value, which is how a default survives.
template <typename T> bool parseNumber(const std::string& text, T& out, T low, T high) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Compares ASCII ranges directly, so the locale has no say. Empty text passes, which is why the
// caller checks the length too.
bool isAlphanumeric(const std::string& text) {
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

} // namespace

// The defaults in this text are typed by hand and must change together with SimOptions: 43200 is
// its 12 * 3600, 604800 its 7 * 24 * 3600.
std::string usageText() {
    return R"(Usage: portal-sim --data-dir DIR [options]

A local portal REST server with demo data, for the demo and the tests.

  --port P                        port to listen on; 0 picks a free one (default 8765).
                                  The first line on stdout is "listening on http://ADDR:P".
  --bind ADDR                     address to listen on (default 127.0.0.1)
  --data-dir DIR                  where the SQLite file and the signing secret live (required)
  --seed S                        seed of the demo data made for a new data dir (default 1)
  --people N                      people in the demo data of a new data dir (default 2000)
  --accounts FILE                 JSON array of accounts {"username", "password", "user_type",
                                  "region_id"?, "congregation_id"?}; applied at every start when
                                  given; a new data dir without it gets the built-in demo accounts
  --people-search-access-key KEY  access key of /api/people/all/ (24 letters and digits);
                                  without it every people search is refused
  --admin-token TOKEN             enables the /_admin/ endpoints (loopback only) for this token
  --access-ttl S                  access token lifetime in seconds (default 43200)
  --refresh-ttl S                 refresh token lifetime in seconds (default 604800)
  --time-zone ZONE                zone of the "date" filter and of reply times, e.g. UTC+8,
                                  UTC-03:30, UTC (default UTC+8)
  --cert FILE --key FILE          serve HTTPS with this PEM certificate and key
  --max-body BYTES                largest request body accepted (default 1048576)
  --update-feed DIR               serve the files under DIR at /updates/ (a release feed, as
                                  tools/release-feed writes one)
  --help                          this text
)";
}

// Has three outcomes: options with an empty error, no options with an error, or neither for help.
// An option given twice keeps its last value.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
    SimOptions options;
    std::string error;
    // Keeps the first message, so a later failure can't hide the cause.
    const auto fail = [&](const std::string& message) {
        if (error.empty())
            error = message;
    };
    using Handler = std::function<void(const std::string&)>;
    // Builds a handler for one numeric field. The limits are captured by value because they are
    // gone once this lambda returns, while out refers to a field of options, which outlives the
    // table. parseNumber deduces one T from out, low and high, so the limits must have exactly the
    // field's type; that is why some entries spell out std::int64_t or std::uint64_t.
    const auto number = [&](auto& out, auto low, auto high, const char* name) -> Handler {
        return [&out, low, high, name, &fail](const std::string& v) {
            if (!parseNumber(v, out, low, high))
                fail(std::string("bad ") + name + " " + v);
        };
    };
    const std::map<std::string, Handler> handlers{
        {"--port", number(options.port, 0, 65535, "--port")},
        {"--bind", [&](const std::string& v) { options.bind = v; }},
        {"--data-dir", [&](const std::string& v) { options.dataDir = v; }},
        {"--seed", number(options.seed, std::uint64_t{0}, UINT64_MAX, "--seed")},
        {"--people", number(options.people, 0, 5'000'000, "--people")},
        {"--accounts", [&](const std::string& v) { options.accountsFile = v; }},
        {"--people-search-access-key",
         [&](const std::string& v) {
             if (v.size() != 24 || !isAlphanumeric(v))
                 fail("--people-search-access-key must be 24 letters and digits");
             // Runs even after fail, but the loop then returns without the options, so a rejected
             // key doesn't get out.
             options.peopleSearchAccessKey = v;
         }},
        {"--admin-token",
         [&](const std::string& v) {
             if (v.size() < 8)
                 fail("--admin-token must be at least 8 characters");
             options.adminToken = v;
         }},
        {"--access-ttl", number(options.accessTtl, std::int64_t{1}, std::int64_t{10LL * 365 * 86400}, "--access-ttl")},
        {"--refresh-ttl",
         number(options.refreshTtl, std::int64_t{1}, std::int64_t{10LL * 365 * 86400}, "--refresh-ttl")},
        {"--time-zone",
         [&](const std::string& v) {
             if (const auto zone = parseTimeZone(v))
                 options.zoneOffset = *zone;
             else
                 fail("bad --time-zone " + v);
         }},
        {"--cert", [&](const std::string& v) { options.certFile = v; }},
        {"--key", [&](const std::string& v) { options.keyFile = v; }},
        {"--update-feed", [&](const std::string& v) { options.updateFeedDir = v; }},
        {"--max-body", number(options.maxBodyBytes, std::size_t{1024}, std::size_t{1} << 30, "--max-body")},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Splits at the first equals sign, so "--data-dir=a=b" gives the value "a=b". An argument
        // without leading dashes stays whole and is reported as unknown in full.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            // Must come before name is cut, since the next line drops the value from it.
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Stops before the check for --data-dir, so help works alone. A bad option earlier on the
        // line has already returned its error.
        if (name == "--help" || name == "-h")
            return {std::nullopt, {}};
        const auto handler = handlers.find(name);
        if (handler == handlers.end())
            return {std::nullopt, "unknown option " + name};
        // "--bind=" counts as having a value, an empty one, and doesn't take the next argument.
        // Otherwise the next argument is used whatever it looks like: "--port -5" reaches the
        // range check and fails there.
        if (!value) {
            if (i + 1 >= args.size())
                return {std::nullopt, name + " needs a value"};
            value = args[++i];
        }
        handler->second(*value);
        if (!error.empty())
            return {std::nullopt, error};
    }
    // Covers both a missing option and an empty value.
    if (options.dataDir.empty())
        return {std::nullopt, "--data-dir is required"};
    // True when exactly one of the two is set; both or neither pass.
    if (options.certFile.has_value() != options.keyFile.has_value())
        return {std::nullopt, "--cert and --key go together"};
    return {options, {}};
}

} // namespace pewmark::sim
