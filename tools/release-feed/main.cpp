// release-feed: how a site publishes a release of the app for its door PCs.
//   release-feed --new-key NAME [--key-dir DIR]
//   release-feed --installer FILE --version V --build N --base-url URL --platform P --key FILE --out DIR
//                [--key-id ID] [--channel C] [--app-name NAME] [--package-id ID] [--mandatory]
//                [--authenticode-thumbprint HEX]...
// See README.md.

#include "release_feed.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

// Printed under the error only when the program was started with no arguments at all; any other
// mistake gets its one-line message alone.
const char* const kUsage =
    "usage:\n"
    "  release-feed --new-key NAME [--key-dir DIR]\n"
    "  release-feed --installer FILE|--zip FILE --version V --build N --base-url URL --platform P --key FILE --out "
    "DIR\n"
    "               [--key-id ID] [--channel C] [--app-name NAME] [--package-id ID] [--mandatory]\n"
    "               [--authenticode-thumbprint HEX]...\n";

// Keys in values keep their leading dashes, such as "--key-id". Thumbprints sit apart because that
// option may be given several times, while a name in values may appear only once.
struct Arguments {
    std::map<std::string, std::string> values;
    std::vector<std::string> thumbprints;
    bool mandatory = false;
};

// The command line as UTF-8. On Windows argv is in the ANSI code page, which loses a folder named in
// another script, so the words are taken from the wide command line instead.
std::vector<std::string> commandLine([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    int count = 0;
    // Returns null on failure, which the loop condition turns into an empty list. The array and
    // its strings are one allocation, so the single LocalFree below releases both.
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; words && i < count; ++i) {
        const int wide = static_cast<int>(wcslen(words[i]));
        // The first call only measures. Passing the length explicitly keeps the terminator out of
        // the count, so the string is sized to the text alone; an empty word measures 0 and stays
        // an empty string.
        const int size = WideCharToMultiByte(CP_UTF8, 0, words[i], wide, nullptr, 0, nullptr, nullptr);
        std::string word(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, words[i], wide, word.data(), size, nullptr, nullptr);
        out.push_back(std::move(word));
    }
    LocalFree(words);
    return out;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

// Word 0 is the program name and is skipped. An option's value is the next word whatever it looks
// like, so it is consumed here and never examined as an option itself.
Arguments parse(const std::vector<std::string>& argv) {
    const int argc = static_cast<int>(argv.size());
    static const char* const withValue[] = {"--new-key", "--key-dir",  "--installer", "--zip",       "--version",
                                            "--build",   "--base-url", "--platform",  "--key",       "--out",
                                            "--key-id",  "--channel",  "--app-name",  "--package-id"};
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--mandatory") {
            args.mandatory = true;
            continue;
        }
        // From here on each option needs a following word. The test comes before the name is
        // looked up, so an unknown option in last place and a known one without its value share
        // this message.
        if (i + 1 >= argc) {
            throw release_feed::Failure("unknown option or missing value: " + name);
        }
        if (name == "--authenticode-thumbprint") {
            args.thumbprints.emplace_back(argv[++i]);
            continue;
        }
        bool known = false;
        for (const char* option : withValue) {
            known = known || name == option;
        }
        // A repeat is refused rather than letting the last one win, so two different --key values
        // can't silently pick one.
        if (!known || args.values.count(name) != 0) {
            throw release_feed::Failure("unknown or repeated option: " + name);
        }
        args.values[name] = argv[++i];
    }
    return args;
}

// An option given as an empty string counts as missing, so callers get text they can use without a
// further check.
std::string required(const Arguments& args, const char* name) {
    const auto it = args.values.find(name);
    if (it == args.values.end() || it->second.empty()) {
        throw release_feed::Failure(std::string("missing ") + name);
    }
    return it->second;
}

// Unlike required, this returns an empty value as given: --channel "" stays empty and is left for
// publish to refuse.
std::string optional(const Arguments& args, const char* name, const std::string& fallback) {
    const auto it = args.values.find(name);
    return it == args.values.end() ? fallback : it->second;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Arguments args = parse(commandLine(argc, argv));
        // Key creation is a mode of its own: it returns before any release option is read.
        if (args.values.count("--new-key") != 0) {
            const std::string name = required(args, "--new-key");
            const std::filesystem::path keyFile =
                release_feed::pathFromUtf8(optional(args, "--key-dir", ".")) / (name + ".pem");
            // Must run before newKey creates the file: a name without separators can't lead out of
            // the key directory. The name also equals the file's stem, which publish uses as the
            // default key id, so "site-a" gives site-a.pem and later signs as "site-a".
            if (!release_feed::isPlainName(name)) {
                throw release_feed::Failure("the key name may hold only letters, digits, '.', '-' and '_'");
            }
            const std::string publicKey = release_feed::newKey(keyFile);
            // The advice goes to stderr so that stdout carries nothing but the settings line and
            // can be redirected.
            std::cerr << "private key written to " << release_feed::utf8(keyFile)
                      << "; keep it off the update server. Add this line to the [update] section of settings.ini:\n";
            std::cout << "trusted_public_keys=" << name << ':' << publicKey << '\n';
            return 0;
        }
        release_feed::Release release;
        release.zip = args.values.count("--zip") != 0;
        // Equal flags mean both options or neither were given: true == true, or false == false. A
        // run without arguments ends here too.
        if (release.zip == (args.values.count("--installer") != 0)) {
            throw release_feed::Failure("give either --installer FILE or --zip FILE");
        }
        release.installer = release_feed::pathFromUtf8(required(args, release.zip ? "--zip" : "--installer"));
        release.version = required(args, "--version");
        const std::string build = required(args, "--build");
        std::size_t used = 0;
        try {
            // stoll stops at the first character it can't use and reports how many it consumed.
            // For "12a" used is 2 against a size of 3, so the build is refused below. A negative
            // number passes this test and is refused by publish.
            release.buildNumber = std::stoll(build, &used);
        } catch (const std::exception&) {
            // build is never empty here, so 0 can't equal its size and a failed conversion falls
            // into the same refusal.
            used = 0;
        }
        if (used != build.size()) {
            throw release_feed::Failure("--build must be a whole number of zero or more");
        }
        release.baseUrl = required(args, "--base-url");
        release.platform = required(args, "--platform");
        release.keyFile = release_feed::pathFromUtf8(required(args, "--key"));
        release.outDir = release_feed::pathFromUtf8(required(args, "--out"));
        release.keyId = optional(args, "--key-id", "");
        // The fallback is the member's own initial value, so the defaults are kept in one place,
        // the Release struct.
        release.channel = optional(args, "--channel", release.channel);
        release.appName = optional(args, "--app-name", release.appName);
        release.packageId = optional(args, "--package-id", release.packageId);
        release.mandatory = args.mandatory;
        release.authenticodeThumbprints = args.thumbprints;
        const release_feed::Published published = release_feed::publish(release);
        std::cout << "published " << release.version << '+' << release.buildNumber << " for " << release.platform
                  << ": " << published.length << " bytes, sha256 " << published.sha256 << ", signed with key "
                  << published.keyId << "\n  " << release_feed::utf8(published.index) << "\n  "
                  << release_feed::utf8(published.descriptor) << "\n  " << release_feed::utf8(published.artifact)
                  << '\n';
        return 0;
    } catch (const release_feed::Failure& e) {
        // This handler must stay ahead of the next one, since Failure derives from std::exception.
        // Both fall through to the exit status 1.
        std::cerr << "release-feed: " << e.what() << '\n' << (argc <= 1 ? kUsage : "");
    } catch (const std::exception& e) {
        std::cerr << "release-feed: " << e.what() << '\n';
    }
    return 1;
}
