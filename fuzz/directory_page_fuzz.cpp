// People directory pages as any bytes, through the client's parse and page reader. A page is either
// read or refused with JsonFormatError; what it reads holds each person once, only people with an id,
// and the page's own count of entries is never less than the people it added.
#include "models/json_fields.h"
#include "models/json_format_error.h"
#include "portal/api_service.h"

#include <QSet>
#include <QString>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace pewmark;

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

// The input is one or more pages separated by a NUL byte, read in turn as one download reads them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    QList<DirectoryEntry> entries;
    QSet<std::int64_t> seen;
    std::int64_t total = 0;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        const std::string_view page = input.substr(start, end - start);
        start = end + 1;
        json_fields::Json json;
        try {
            json = json_fields::parse(page);
        } catch (const json_fields::Json::exception&) {
            continue;
        } catch (const JsonFormatError&) {
            continue;
        }
        const qsizetype before = entries.size();
        std::optional<QString> next;
        qsizetype held = 0;
        try {
            held = readDirectoryPage(json, entries, seen, total, next);
        } catch (const JsonFormatError&) {
            return 0; // the download fails whole, whatever the page added before its bad element
        }
        if (entries.size() - before > held) {
            broken("a page added more people than it held");
        }
    }
    QSet<std::int64_t> ids;
    for (const DirectoryEntry& entry : entries) {
        if (ids.contains(entry.person.id())) {
            broken("a person was added twice");
        }
        ids.insert(entry.person.id());
    }
    if (ids != seen) {
        broken("the people added and the ids seen disagree");
    }
    return 0;
}
