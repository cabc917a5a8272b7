#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace pewmark::bench {

// A positive count given on the command line as `prefix` + N ("--people=N"), taken out of argv so
// that Google Benchmark does not see it; otherwise `fallback`.
inline int takeCountOption(int& argc, char** argv, const char* prefix, int fallback) {
    const std::size_t length = std::strlen(prefix);
    int value = fallback;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], prefix, length) == 0) {
            value = std::atoi(argv[i] + length);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return value > 0 ? value : fallback;
}

// The size of the people directory a bench works on: "--people=N", otherwise `fallback`.
inline int takePeopleOption(int& argc, char** argv, int fallback) {
    return takeCountOption(argc, argv, "--people=", fallback);
}

} // namespace pewmark::bench
