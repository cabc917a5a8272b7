#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace release_feed {

// What the tool refuses, in words for the person publishing; main prints it and exits 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Paths in and out of the tool are UTF-8 text, so a folder named in any script works on Windows too,
// where std::string paths would go through the ANSI code page.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8(const std::filesystem::path& path);

// Writes a new Ed25519 key pair's private key to `keyFile` (PEM, owner-only, never over an existing
// file) and returns the public key as base64 of its 32 raw bytes.
std::string newKey(const std::filesystem::path& keyFile);

struct Release {
    // The file door PCs download: an Inno Setup (or NSIS) installer run silently, or with `zip` a
    // release zip that the app unpacks over its own folder.
    std::filesystem::path installer;
    bool zip = false;
    std::string version;
    std::int64_t buildNumber = 0;
    std::string baseUrl; // where `outDir` is served
    std::string platform;
    std::string channel = "stable";
    std::string appName = "Pewmark Scanner";
    std::string packageId = "org.pewmark.scanner";
    bool mandatory = false;
    std::vector<std::string> authenticodeThumbprints; // when given, the installer must carry one
    std::filesystem::path keyFile;
    std::string keyId; // empty: the key file's name without its extension
    std::filesystem::path outDir;
};

struct Published {
    std::filesystem::path index;
    std::filesystem::path descriptor;
    std::filesystem::path artifact;
    std::string sha256;
    std::uint64_t length = 0;
    std::string keyId;
};

// Copies the installer (or zip) to OUT/<build>/, writes OUT/<build>/release.json with its length, SHA-256 and
// signature, and adds the release to OUT/app-archive.json (made when absent; an item for the same
// platform, channel and build is replaced, every other item kept).
Published publish(const Release& release);

// The fields a release's second signature covers. The app rebuilds the same bytes from the
// descriptor and checks that signature before it believes any of them.
struct Manifest {
    std::string appId; // the descriptor's "packageId"
    std::string platform;
    std::string channel;
    std::string version;
    std::int64_t buildNumber = 0;
    std::string artifactKind;
    std::uint64_t length = 0;
    std::string sha256;
};

// The signed form: a format line, then one "key=value" line per field in the order above. Throws
// Failure when a field holds a control character, which could forge a line.
std::string manifestBytes(const Manifest& manifest);

// Letters, digits, '.', '-' and '_': what a key id and a published file name may hold.
bool isPlainName(const std::string& text);

// The rule the app applies to every feed address.
bool isHttpsOrLoopback(const std::string& url);

} // namespace release_feed
