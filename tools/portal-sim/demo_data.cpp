/*
 * Fills the store with reproducible people data and login accounts, and draws portraits.
 * parseAccounts turns JSON into checked specs, which storeAccounts resolves against the regions
 * and congregations already stored, so those rows must exist first. seedDemoData inserts parents
 * before children, from regions down to cards, because later rows need the ids of earlier ones.
 * Its choices come from one Random stream, so adding, removing or moving a draw changes what is
 * generated after it. portraitPng stands apart: it uses no store and builds a PNG byte by byte
 * from the person's id.
 */
#include "demo_data.h"

#include "crypto.h"
#include "sim_store.h"
#include "time_text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>
#include <unordered_set>

namespace pewmark::sim {

namespace {

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed) {}
    // The state itself just steps by a fixed constant, wrapping at 64 bits, and the mixing works
    // on a copy. Any seed will do, zero included.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must be above zero, as it is the divisor; the unsigned
    // remainder keeps the result from going negative.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    // Both ends can come up: between(2, 4) adds 0, 1 or 2 to 2. high must not be below low.
    int between(int low, int high) { return low + below(high - low + 1); }
    // Compares a draw from 0 to 99, so 95 holds for 95 of the 100 values. One draw is spent
    // whatever the chance.
    bool percent(int chance) { return below(100) < chance; }

private:
    std::uint64_t m_state;
};

// Keeps both spellings together, so that a person's Chinese and English names share one surname.
struct Surname {
    const char* chinese;
    const char* english;
};

// Order and length of these tables are part of the seeded result: entries are picked by a drawn
// index, so inserting or moving one changes the people a seed produces.
constexpr std::array<Surname, 20> kSurnames{
    {{"陳", "Chan"}, {"李", "Lee"}, {"張", "Cheung"}, {"黃", "Wong"},  {"何", "Ho"},    {"林", "Lam"},   {"王", "Wang"},
     {"吳", "Ng"},   {"劉", "Lau"}, {"蔡", "Choi"},   {"楊", "Yeung"}, {"梁", "Leung"}, {"鄭", "Cheng"}, {"謝", "Tse"},
     {"郭", "Kwok"}, {"羅", "Law"}, {"周", "Chow"},   {"徐", "Tsui"},  {"馬", "Ma"},    {"朱", "Chu"}}};
constexpr std::array<const char*, 30> kGivenChinese{"志", "明", "美", "玲", "家", "偉", "嘉", "欣", "文", "華",
                                                    "國", "強", "淑", "芬", "子", "健", "思", "慧", "建", "宏",
                                                    "雅", "婷", "俊", "傑", "詠", "詩", "浩", "然", "曉", "峰"};
constexpr std::array<const char*, 24> kGivenEnglish{"David",   "Mary",   "John",    "Grace",   "Peter",  "Joyce",
                                                    "Paul",    "Esther", "Daniel",  "Ruth",    "Samuel", "Hannah",
                                                    "Timothy", "Rachel", "Stephen", "Deborah", "Andrew", "Priscilla",
                                                    "Joseph",  "Lydia",  "Matthew", "Sarah",   "James",  "Rebecca"};
constexpr std::array<const char*, 4> kRegions{"North Region", "Central Region", "South Region", "East Region"};
constexpr std::array<const char*, 12> kChurches{"恩典堂 Grace Church",
                                                "活水堂 Living Water Church",
                                                "以馬內利堂 Emmanuel Church",
                                                "伯特利堂 Bethel Church",
                                                "錫安堂 Zion Church",
                                                "盼望堂 Hope Church",
                                                "三一堂 Trinity Church",
                                                "平安堂 Shalom Church",
                                                "各各他堂 Calvary Church",
                                                "福音堂 Gospel Light Church",
                                                "好牧人堂 Good Shepherd Church",
                                                "橄欖山堂 Mount Olive Church"};
constexpr std::array<const char*, 6> kExtraServices{"Sunday Evening Service",   "Saturday Youth Service",
                                                    "Mandarin Service",         "English Service",
                                                    "Wednesday Prayer Meeting", "Sunday Afternoon Service"};
constexpr std::string_view kCardAlphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Demo rows carry fixed creation stamps so that two data dirs made from one seed are identical.
std::string demoStamp(std::int64_t index, int zoneOffset) {
    // Starts at 09:00 on 7 January 2024 in the given zone and adds one second per index, so index
    // 75 stands for 09:01:15.
    const std::int64_t base = dayStartMicros(daysFromCivil(2024, 1, 7), zoneOffset) + 9LL * 3600 * 1'000'000;
    return formatDateTime(base + index * 1'000'000, zoneOffset);
}

// A missing key and an explicit null both count as absent; a text or a fraction throws. The
// contains test must come first, because operator[] on a const JSON object requires the key to
// exist.
std::optional<std::int64_t> optionalId(const nlohmann::json& entry, const char* key, std::size_t index) {
    if (!entry.contains(key) || entry[key].is_null())
        return std::nullopt;
    if (!entry[key].is_number_integer())
        throw std::runtime_error("account " + std::to_string(index) + ": \"" + key + "\" must be an integer");
    return entry[key].get<std::int64_t>();
}

// Missing, non-text and empty values share one error, which names the zero-based position in the
// array and the key.
std::string requiredText(const nlohmann::json& entry, const char* key, std::size_t index) {
    if (!entry.contains(key) || !entry[key].is_string() || entry[key].get<std::string>().empty())
        throw std::runtime_error("account " + std::to_string(index) + ": \"" + key + "\" must be a non-empty text");
    return entry[key].get<std::string>();
}

} // namespace

std::vector<AccountSpec> parseAccounts(const std::string& jsonText) {
    // With exceptions turned off, broken JSON comes back as a discarded value. That is not an
    // array either, so it ends in the same error as a wrong top-level type.
    const auto doc = nlohmann::json::parse(jsonText, nullptr, false);
    if (!doc.is_array())
        throw std::runtime_error("the accounts file must hold a JSON array");
    std::vector<AccountSpec> accounts;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto& entry = doc[i];
        if (!entry.is_object())
            throw std::runtime_error("account " + std::to_string(i) + " is not an object");
        // Braced initialisers run from left to right, so an entry with several bad fields is
        // reported by its username first, then its password.
        accounts.push_back({requiredText(entry, "username", i), requiredText(entry, "password", i),
                            requiredText(entry, "user_type", i), optionalId(entry, "region_id", i),
                            optionalId(entry, "congregation_id", i)});
    }
    return accounts;
}

void storeAccounts(SimStore& store, const std::vector<AccountSpec>& accounts) {
    // The commit is reached after the last account has been written; a bad account throws out of
    // the loop before it.
    Transaction tx(store);
    for (const auto& account : accounts) {
        std::optional<std::int64_t> regionId = account.regionId;
        if (account.congregationId) {
            Statement church(store.db(), "SELECT region_id FROM congregations WHERE id = ?");
            church.bind(1, *account.congregationId);
            if (!church.step())
                throw std::runtime_error("account " + account.username + ": no congregation " +
                                         std::to_string(*account.congregationId));
            // A region given in the spec wins; otherwise the account takes its congregation's
            // region. An account with neither id keeps both columns unset.
            if (!regionId)
                regionId = church.int64(0);
        }
        // Runs after the congregation lookup, so a region taken from there is checked in the same
        // way as one given in the spec.
        if (regionId && store.scalar("SELECT COUNT(*) FROM regions WHERE id = ?", {*regionId}) == 0)
            throw std::runtime_error("account " + account.username + ": no region " + std::to_string(*regionId));
        const auto toValue = [](const std::optional<std::int64_t>& v) { return v ? SqlValue(*v) : SqlValue(); };
        // The conflict clause relies on a unique username. A known name has its row updated in
        // place, so the row stays and its password, type and both ids are overwritten, also when
        // the new ids are absent.
        Statement upsert(store.db(), "INSERT INTO accounts(username, password_hash, user_type, region_id, "
                                     "congregation_id) VALUES(?, ?, ?, ?, ?) ON CONFLICT(username) DO UPDATE SET "
                                     "password_hash = excluded.password_hash, user_type = excluded.user_type, "
                                     "region_id = excluded.region_id, congregation_id = excluded.congregation_id");
        upsert.bindAll({account.username, hashPassword(account.password), account.userType, toValue(regionId),
                        toValue(account.congregationId)});
        upsert.run();
    }
    tx.commit();
}

void seedDemoData(SimStore& store, std::uint64_t seed, int people, int zoneOffset) {
    Random random(seed);
    Transaction tx(store);
    // One counter runs through regions, congregations, services and people, so each of these rows
    // gets a second of its own in insertion order.
    std::int64_t stamp = 0;

    Statement region(store.db(), "INSERT INTO regions(region_name, created_at, updated_at) VALUES(?, ?, ?)");
    std::vector<std::int64_t> regionIds;
    for (const char* name : kRegions) {
        const auto at = demoStamp(stamp++, zoneOffset);
        region.bindAll({std::string(name), at, at}).run();
        region.reset();
        // Must be read before the next insert, which would replace the id.
        regionIds.push_back(store.lastInsertId());
    }

    Statement church(store.db(), "INSERT INTO congregations(congregation_name, region_id, status, created_at, "
                                 "updated_at) VALUES(?, ?, 1, ?, ?)");
    Statement service(store.db(),
                      "INSERT INTO services(service_name, congregation_id, created_at, updated_at) VALUES(?, ?, ?, ?)");
    struct ChurchServices {
        std::int64_t id;
        std::vector<std::int64_t> services;
    };
    std::vector<ChurchServices> churches;
    for (std::size_t i = 0; i < kChurches.size(); ++i) {
        const auto at = demoStamp(stamp++, zoneOffset);
        // Spreads the 12 congregations evenly over the 4 regions in blocks of three: i = 0 to 2
        // gives 0, i = 3 gives 12 / 12 = 1, and i = 11 gives 44 / 12 = 3.
        church.bindAll({std::string(kChurches[i]), regionIds[i * regionIds.size() / kChurches.size()], at, at}).run();
        church.reset();
        ChurchServices entry{store.lastInsertId(), {}};
        // Counts the morning service that each congregation gets, so one to three extra names are
        // added.
        const int count = random.between(2, 4);
        std::vector<std::string> names{"Sunday Morning Service"};
        std::array<int, kExtraServices.size()> order{};
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = static_cast<int>(k);
        // Shuffles the indexes by swapping each position, from the last down, with one at or below
        // it. Taking names from the front then cannot repeat a service within a congregation. It
        // spends five draws whatever the count is.
        for (std::size_t k = order.size() - 1; k > 0; --k)
            std::swap(order[k], order[static_cast<std::size_t>(random.below(static_cast<int>(k) + 1))]);
        // Starts at 1 because the morning service fills the first place; a count of 3 takes
        // order[0] and order[1].
        for (int k = 1; k < count; ++k)
            names.emplace_back(kExtraServices[static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)])]);
        for (const auto& name : names) {
            const auto serviceAt = demoStamp(stamp++, zoneOffset);
            service.bindAll({name, entry.id, serviceAt, serviceAt}).run();
            service.reset();
            entry.services.push_back(store.lastInsertId());
        }
        churches.push_back(std::move(entry));
    }

    Statement person(store.db(), "INSERT INTO people(chinese_name, english_name, email, hp, sex, birth_date, religion, "
                                 "congregation_id, service_id, has_photo, created_at, updated_at) "
                                 "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Statement card(store.db(), "INSERT INTO member_cards(people_id, card_number, card_nfc_number, date) "
                               "VALUES(?, ?, ?, ?)");
    std::unordered_set<std::string> cards;
    for (int i = 0; i < people; ++i) {
        const Surname& surname = kSurnames[static_cast<std::size_t>(random.below(kSurnames.size()))];
        std::string chinese = surname.chinese;
        const int givenCount = random.between(1, 2);
        for (int k = 0; k < givenCount; ++k)
            chinese += kGivenChinese[static_cast<std::size_t>(random.below(kGivenChinese.size()))];
        const std::string given = kGivenEnglish[static_cast<std::size_t>(random.below(kGivenEnglish.size()))];
        const std::string english = given + " " + surname.english;
        const bool hasChinese = random.percent(95);
        // Nobody is left without a name: a missing Chinese name forces the English one. In that
        // case the 75 percent draw is skipped, which shifts the stream for the rest.
        const bool hasEnglish = !hasChinese || random.percent(75);
        SqlValue phone;
        if (random.percent(85)) {
            // Eight digits in all, the first being 5, 6 or 9. Picking by index from the literal
            // keeps it to those three.
            std::string digits(1, "569"[random.below(3)]);
            for (int k = 0; k < 7; ++k)
                digits += static_cast<char>('0' + random.below(10));
            phone = digits;
        }
        SqlValue birth;
        if (random.percent(90)) {
            const int year = random.between(1935, 2018);
            const int month = random.between(1, 12);
            // Stops at 28 so that the date exists in any month, February included.
            const int day = random.between(1, 28);
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
            birth = std::string(text);
        }
        SqlValue email;
        if (random.percent(20))
            email = given + "." + surname.english + std::to_string(i + 1) + "@example.org";
        const ChurchServices& home =
            churches[static_cast<std::size_t>(random.below(static_cast<int>(churches.size())))];
        // Picked from the chosen congregation's own list, so a person's service belongs to their
        // congregation.
        const std::int64_t homeService =
            home.services[static_cast<std::size_t>(random.below(static_cast<int>(home.services.size())))];
        const bool hasPhoto = random.percent(30);
        const auto at = demoStamp(stamp++, zoneOffset);
        person.bindAll({hasChinese ? SqlValue(chinese) : SqlValue(), hasEnglish ? SqlValue(english) : SqlValue(), email,
                        phone, std::int64_t{random.between(1, 2)}, birth, std::int64_t{1}, home.id, homeService,
                        std::int64_t{hasPhoto ? 1 : 0}, at, at});
        person.run();
        person.reset();
        const std::int64_t personId = store.lastInsertId();
        if (random.percent(85)) {
            std::string nfc;
            // Draws a whole new number, length included, until the set accepts it; insert reports
            // false for one already issued in this call.
            do {
                nfc.clear();
                const int length = random.between(8, 20);
                for (int k = 0; k < length; ++k)
                    nfc += kCardAlphabet[static_cast<std::size_t>(random.below(kCardAlphabet.size()))];
            } while (!cards.insert(nfc).second);
            char number[16];
            // Built from the row id, padded to seven digits: person 42 gets M0000042. Larger ids
            // simply grow longer.
            std::snprintf(number, sizeof number, "M%07lld", static_cast<long long>(personId));
            char issued[16];
            std::snprintf(issued, sizeof issued, "%04d-%02d-%02d", random.between(2015, 2024), random.between(1, 12),
                          random.between(1, 28));
            card.bindAll({personId, std::string(number), nfc, std::string(issued)}).run();
            card.reset();
        }
    }
    tx.commit();
}

namespace {

// Standard reflected CRC-32 as PNG uses it, over data from the given offset to the end. The start
// value and the final XOR are both all ones.
std::uint32_t crc32(const std::string& data, std::size_t from) {
    // Built on the first call and shared afterwards; the language makes this initialisation run
    // once even with several threads.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFU;
    for (std::size_t i = from; i < data.size(); ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

// Most significant byte first, the order PNG uses for its numbers and zlib for its checksum.
void putU32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Appends length, type, data and checksum. The type must be four characters, and the length counts
// the data alone.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    // The checksum covers type and data but not the length, hence the start taken after the length
    // was written.
    putU32(out, crc32(out, start));
}

} // namespace

std::string portraitPng(std::int64_t personId) {
    constexpr int kSize = 64;
    // Seeds from the id alone, and the single draw picks the background, so portraits differ in
    // colour but share one figure.
    Random random(static_cast<std::uint64_t>(personId) * 7919U);
    const int hue = random.below(6);
    const std::array<std::array<unsigned char, 3>, 6> backgrounds{{{0x90, 0xCA, 0xF9},
                                                                   {0xA5, 0xD6, 0xA7},
                                                                   {0xFF, 0xCC, 0x80},
                                                                   {0xCE, 0x93, 0xD8},
                                                                   {0x80, 0xCB, 0xC4},
                                                                   {0xEF, 0x9A, 0x9A}}};
    const auto& bg = backgrounds[static_cast<std::size_t>(hue)];
    // Raw scanlines (filter byte 0, RGB), stored in uncompressed deflate blocks: no zlib needed.
    std::string raw;
    for (int y = 0; y < kSize; ++y) {
        raw += '\0';
        for (int x = 0; x < kSize; ++x) {
            // Both shapes are circles around x = 32. The head has radius 12 at y = 24; the body
            // has radius 26 centred on y = 64, just below the last row, so only its upper part
            // shows, from y = 38 down.
            const int dx = x - 32, headY = y - 24, bodyY = y - 64;
            const bool head = dx * dx + headY * headY <= 12 * 12;
            const bool body = dx * dx + bodyY * bodyY <= 26 * 26;
            for (int c = 0; c < 3; ++c)
                raw += static_cast<char>(head || body ? 0xFA : bg[static_cast<std::size_t>(c)]);
        }
    }
    std::string zlib("\x78\x01", 2);
    // A stored block holds at most 65535 bytes because its length has 16 bits. The picture has 64
    // * (1 + 64 * 3) = 12352 bytes and fits in one; the loop would split a larger one.
    for (std::size_t pos = 0; pos < raw.size(); pos += 65535) {
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - pos));
        // The lowest bit marks the last block, and the type bits above it stay 0 for stored data.
        // Without the mark a decoder would look for another block.
        zlib += static_cast<char>(pos + length >= raw.size() ? 1 : 0);
        zlib += static_cast<char>(length & 0xFF);
        zlib += static_cast<char>(length >> 8);
        // The length is followed by its complement, both low byte first: 12352 is 0x3040, written
        // as 40 30 and then BF CF.
        zlib += static_cast<char>(~length & 0xFF);
        zlib += static_cast<char>((~length >> 8) & 0xFF);
        zlib += raw.substr(pos, length);
    }
    // Adler-32 over the raw scanlines, not over the block headers. a starts at 1, and b sums the
    // successive values of a.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putU32(zlib, (b << 16) | a);

    // The explicit lengths here and for the header bytes matter: the header tail contains zeros,
    // at which a plain C string would end.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putU32(header, kSize);
    putU32(header, kSize);
    // Eight bits per channel and colour type 2, plain RGB, matching the three bytes written per
    // pixel; then the standard compression and filter methods and no interlacing.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    return png;
}

} // namespace pewmark::sim
