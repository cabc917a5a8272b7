#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace pewmark::bench {

// The size of the people directory a bench works on: "--people=N" on the command line (taken out
// of argv, so Google Benchmark does not see it), otherwise `fallback`.
inline int takePeopleOption(int& argc, char** argv, int fallback) {
    int people = fallback;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--people=", 9) == 0) {
            people = std::atoi(argv[i] + 9);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return people > 0 ? people : fallback;
}

} // namespace pewmark::bench
