/*
 * Creates Ed25519 signing keys and turns an installer or zip into a signed release directory plus
 * an entry in a shared index. publish checks its input first, then reads the key and the file,
 * signs, and writes three files in order: the artifact, its descriptor and the index. Two
 * signatures are made with the same key, one over the file's bytes and one over the text from
 * manifestBytes. Problems found by the code's own checks are thrown as Failure, and OpenSSL
 * objects are held by unique_ptr so that those throws release them. The files are read whole into
 * memory, and no state is kept between calls.
 */
#include "release_feed.h"

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace release_feed {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Going through std::u8string makes the path constructor read the bytes as UTF-8 on every
// platform; a plain std::string would be read in the native narrow encoding.
fs::path pathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

// These deleters let unique_ptr free OpenSSL handles on every exit, including a throw halfway
// through a sequence of calls.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bytes = std::vector<unsigned char>;

std::string base64(const Bytes& bytes) {
    // Every started group of 3 bytes becomes 4 characters: a 32-byte key gives 4 * 11 = 44, a
    // 64-byte signature 4 * 22 = 88. EVP_EncodeBlock also writes a terminating zero, which lands
    // on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        // High half first, so the byte 0xaf becomes "af". The digits are lower case, which fixes
        // the form of the hash in both the descriptor and the signed manifest.
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

#ifdef _WIN32
// The current user's SID, for an access list that names only them.
std::vector<BYTE> currentUserSid() {
    // An empty result means the SID could not be read; createNewOwnerOnly then refuses to create
    // the file instead of falling back to inherited access.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    // This call is expected to fail; it is made for the buffer size it stores in size. If size
    // stays 0, the second call is skipped.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool read = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!read) {
        return {};
    }
    // The SID pointer leads into the user buffer, which dies with this function, so the SID is
    // copied out before returning.
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    std::vector<BYTE> copy(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}
#endif

// Opens `path` for writing only if no file of that name exists yet (checked and created in one step),
// readable and writable by the current user alone: mode 0600 on POSIX; on Windows a protected access
// list with one entry, for the current user, so nothing is inherited from the folder.
std::FILE* createNewOwnerOnly(const fs::path& path) {
#ifdef _WIN32
    // msvcrt's fopen ignores "x", so the exclusive create is CreateFileW's CREATE_NEW, on the wide path.
    std::vector<BYTE> sid = currentUserSid();
    if (sid.empty()) {
        return nullptr;
    }
    // ACCESS_ALLOWED_ACE already contains the first DWORD of the SID, so this sum is slightly
    // larger than needed, which InitializeAcl accepts.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sid.size());
    std::vector<BYTE> aclBytes(aclSize);
    const auto acl = reinterpret_cast<PACL>(aclBytes.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid.data()) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return nullptr;
    }
    // The descriptor only points at the list in aclBytes, so both must stay alive until
    // CreateFileW returns. The final FALSE keeps child processes from inheriting the handle.
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Ownership moves up one level at each step: once this succeeds the descriptor owns the
    // handle, and after _fdopen the FILE owns the descriptor. Each failure therefore closes only
    // the topmost owner.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        _close(fd);
    }
    return file;
#else
    // O_EXCL makes open fail when the name exists, and the mode applies from the moment of
    // creation, so the key is at no time readable by others.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file) {
        ::close(fd);
    }
    return file;
#endif
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure("cannot read " + utf8(path));
    }
    // An empty file yields an empty vector, not an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
    // The temporary sits beside its target, so the rename stays within one directory. The inner
    // scope closes the stream before the rename, because Windows refuses to rename a file that is
    // open this way.
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed explicitly because the stream's destructor would swallow a write error, and the
        // rename would then put a truncated file in place.
        if (!out.flush()) {
            throw Failure("cannot write " + utf8(temporary));
        }
    }
    // Replaced whole, so a server never hands out half a document.
    fs::rename(temporary, path);
}

Bytes rawPublicKey(EVP_PKEY* key) {
    Bytes raw(32);
    std::size_t size = raw.size();
    // size is the buffer's capacity going in and the key's length coming out. Comparing it with 32
    // rejects a key of another kind.
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &size) != 1 || size != raw.size()) {
        throw Failure("cannot read the public half of the key");
    }
    return raw;
}

Pkey readPrivateKey(const fs::path& keyFile) {
    const Bytes pem = readFile(keyFile);
    // The BIO reads straight from pem without copying, so pem has to outlive it; the order of
    // declaration takes care of that.
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // An encrypted key prompts for its passphrase on the terminal.
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Other key types are refused here because sign relies on Ed25519's fixed 64-byte signature
    // and on having no separate digest.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        throw Failure(utf8(keyFile) + " is not an Ed25519 private key in PEM form");
    }
    return key;
}

Bytes sign(EVP_PKEY* key, const Bytes& message) {
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    Bytes signature(64);
    std::size_t size = signature.size();
    // The digest argument is null because Ed25519 hashes internally and takes the message in a
    // single call. That is why the whole file has to be in memory.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1 ||
        size != signature.size()) {
        throw Failure("signing failed");
    }
    return signature;
}

// False covers both a signature that doesn't match and a failure inside OpenSSL; the caller treats
// them alike.
bool verify(EVP_PKEY* key, const Bytes& message, const Bytes& signature) {
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::string sha256(const Bytes& bytes) {
    Bytes digest(32);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32) {
        throw Failure("cannot hash the installer");
    }
    return hex(digest);
}

std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    // The text takes 20 characters and a terminator, well within the array.
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text.data();
}

bool isHex64(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char from UTF-8 text can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

Json readIndex(const fs::path& path, const std::string& appName) {
    // A first release starts from an empty index. appName is used only here; an existing index
    // keeps the name it has.
    if (!fs::exists(path)) {
        return Json{{"schemaVersion", 3}, {"appName", appName}, {"items", Json::array()}};
    }
    const Bytes bytes = readFile(path);
    // With exceptions turned off, bad JSON gives a discarded value that is not an object, so it
    // meets the same refusal as a wrong schema. Testing is_object first matters, since value()
    // throws on anything else. Refusing keeps publish from overwriting a file it doesn't
    // understand.
    Json index = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!index.is_object() || index.value("schemaVersion", Json()) != Json(3) ||
        (index.contains("items") && !index["items"].is_array())) {
        throw Failure(utf8(path) + " is not a release index with schemaVersion 3; move it away first");
    }
    if (!index.contains("items")) {
        index["items"] = Json::array();
    }
    return index;
}

bool hasControlCharacter(const std::string& text) {
    // Bytes from 0x80 up pass, so UTF-8 text in any script is accepted.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

} // namespace

std::string manifestBytes(const Manifest& m) {
    // Without this check a version of "1.2\nbuildNumber=9" would add a line of its own to the
    // signed text. The two numeric fields can't contain a newline and need no check.
    for (const std::string* text : {&m.appId, &m.platform, &m.channel, &m.version, &m.artifactKind, &m.sha256}) {
        if (hasControlCharacter(*text)) {
            throw Failure("a release field may not hold a control character");
        }
    }
    // The signature covers these exact bytes, final newline included. Changing the order, a label
    // or the format line makes signatures fail wherever the text is rebuilt in the old form.
    return std::string("pewmark-release-manifest/1\n") + "appId=" + m.appId + "\nplatform=" + m.platform +
           "\nchannel=" + m.channel + "\nversion=" + m.version + "\nbuildNumber=" + std::to_string(m.buildNumber) +
           "\nartifactKind=" + m.artifactKind + "\nlength=" + std::to_string(m.length) + "\nsha256=" + m.sha256 + "\n";
}

bool isPlainName(const std::string& text) {
    // "." and ".." consist of allowed characters but name directories, so they are excluded by
    // hand. Without separators, an accepted name stays inside the directory it is joined to.
    return !text.empty() && text != "." && text != ".." && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

bool isHttpsOrLoopback(const std::string& url) {
    const std::string text = lower(url);
    if (text.rfind("https://", 0) == 0) {
        return text.size() > 8;
    }
    if (text.rfind("http://", 0) != 0) {
        return false;
    }
    const std::string rest = text.substr(7);
    std::string host;
    if (rest.rfind('[', 0) == 0) {
        // A bracketed IPv6 host holds colons, so it is cut at the bracket instead. If "]" is
        // missing, find returns npos, npos + 1 wraps to 0, and the empty host matches nothing.
        host = rest.substr(0, rest.find(']') + 1);
    } else {
        // The host ends at the port, path, query or fragment: "localhost:8080/x" leaves
        // "localhost". The comparison is with the whole name, so "localhost.example" is refused.
        host = rest.substr(0, rest.find_first_of(":/?#"));
    }
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::string newKey(const fs::path& keyFile) {
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* generated = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &generated) != 1) {
        throw Failure("cannot generate an Ed25519 key");
    }
    // Takes ownership right after the success check, so the later throws free the key.
    const Pkey key(generated);
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are passed, so the PEM is written unencrypted and the file's
    // access rights are what protects it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw Failure("cannot encode the key");
    }
    char* pem = nullptr;
    // pem points into the BIO's own memory, so bio must live until fwrite is done.
    const long size = BIO_get_mem_data(bio.get(), &pem);

    // Created owner-only and never over an existing key: losing a site's key strands every door PC.
    std::FILE* file = createNewOwnerOnly(keyFile);
    if (!file) {
        throw Failure("cannot create " + utf8(keyFile) + " (it must not exist yet)");
    }
    const bool written = std::fwrite(pem, 1, static_cast<std::size_t>(size), file) == static_cast<std::size_t>(size);
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts as well, since buffered data may reach the disk only then.
    if (std::fclose(file) != 0 || !written) {
        throw Failure("cannot write " + utf8(keyFile));
    }
    return base64(rawPublicKey(key.get()));
}

// All argument checks, the signing and the self-check come before the first directory is made, so
// a refusal there leaves the output untouched. The index is written last, so it gains the entry
// only once the artifact and descriptor are in place.
Published publish(const Release& release) {
    if (release.version.empty() || release.platform.empty() || release.channel.empty()) {
        throw Failure("--version, --platform and --channel must not be empty");
    }
    if (release.buildNumber < 0) {
        throw Failure("--build must be a whole number of zero or more");
    }
    if (!isHttpsOrLoopback(release.baseUrl)) {
        throw Failure("--base-url must be an https address (plain http only for localhost, 127.x.x.x or [::1])");
    }
    // The file name goes into the download URL without escaping, which works because isPlainName
    // admits only characters that need none.
    const std::string fileName = utf8(release.installer.filename());
    const std::string extension = release.zip ? ".zip" : ".exe";
    if (!isPlainName(fileName) || lower(utf8(release.installer.extension())) != extension) {
        throw Failure(std::string("the ") + (release.zip ? "zip must be a .zip" : "installer must be an .exe") +
                      " whose name has only letters, digits, '.', '-' and '_'");
    }
    if (release.zip && !release.authenticodeThumbprints.empty()) {
        throw Failure("an Authenticode thumbprint applies to an installer, not to a zip");
    }
    for (const std::string& thumbprint : release.authenticodeThumbprints) {
        if (!isHex64(thumbprint)) {
            throw Failure("an Authenticode thumbprint must be 64 hexadecimal characters");
        }
    }
    // With no id given, a key file "keys/site-a.pem" yields "site-a", the same name that --new-key
    // prints in the settings line.
    const std::string keyId = release.keyId.empty() ? utf8(release.keyFile.stem()) : release.keyId;
    if (!isPlainName(keyId)) {
        throw Failure("the key id must have only letters, digits, '.', '-' and '_'");
    }

    const Pkey key = readPrivateKey(release.keyFile);
    const Bytes installer = readFile(release.installer);
    const Bytes signature = sign(key.get(), installer);
    // Checked with the key that made it, so a faulty signature stops the run before anything is
    // published.
    if (!verify(key.get(), installer, signature)) {
        throw Failure("the signature just made does not verify");
    }

    std::string base = release.baseUrl;
    // Trailing slashes are dropped because the URLs below add their own: a base ending in "feed//"
    // with build 42 gives "feed/42/release.json". That matches the directory outDir/42.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    const std::string build = std::to_string(release.buildNumber);
    Published out;
    out.sha256 = sha256(installer);
    out.length = installer.size();
    out.keyId = keyId;
    const fs::path releaseDir = release.outDir / build;
    fs::create_directories(releaseDir);
    out.artifact = releaseDir / fileName;
    out.descriptor = releaseDir / "release.json";
    out.index = release.outDir / "app-archive.json";
    // What the app acts on is signed too, so the feed cannot re-describe this installer (an older
    // build as a newer one, another app's release as this one's).
    const std::string manifest =
        manifestBytes({release.packageId, release.platform, release.channel, release.version, release.buildNumber,
                       release.zip ? "zip" : "innoInstaller", out.length, out.sha256});
    const Bytes manifestSignature = sign(key.get(), Bytes(manifest.begin(), manifest.end()));
    // The copy is what was signed; publishing the directory publishes exactly these bytes.
    writeFile(out.artifact, std::string(installer.begin(), installer.end()));

    // Used only when the release is an installer; for a zip the install section holds just its
    // strategy and this object is dropped.
    Json inno = {{"silentArgs", {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}},
                 {"logFileName", "install.log"},
                 {"requiresElevation", "auto"}};
    // The authenticode block appears only when thumbprints were given, so without them the
    // descriptor asks for no such check.
    if (!release.authenticodeThumbprints.empty()) {
        inno["authenticode"] = {{"required", true}, {"sha256Thumbprints", release.authenticodeThumbprints}};
    }
    const Json descriptor = {
        {"schemaVersion", 3},
        {"packageId", release.packageId},
        {"appName", release.appName},
        {"version", release.version},
        {"buildNumber", release.buildNumber},
        {"platform", release.platform},
        {"channel", release.channel},
        {"artifact",
         {{"kind", release.zip ? "zip" : "innoInstaller"},
          {"url", base + "/" + build + "/" + fileName},
          {"sha256", out.sha256},
          {"length", out.length}}},
        {"install", release.zip ? Json{{"strategy", "zip"}} : Json{{"strategy", "innoInstaller"}, {"inno", inno}}},
        {"signature",
         {{"algorithm", "ed25519"},
          {"publicKeyId", keyId},
          {"value", base64(signature)},
          {"manifest", base64(manifestSignature)}}},
        {"generatedAt", utcNow()},
    };
    writeFile(out.descriptor, descriptor.dump(2) + "\n");

    Json index = readIndex(out.index, release.appName);
    Json& items = index["items"];
    // Drops an earlier entry for the same release: publishing build 42 on "stable" twice leaves
    // one item, now at the end. An item without a channel counts as "stable", and one without a
    // build number compares as null and is kept. erase returns the following iterator, so the loop
    // advances only when nothing was removed.
    for (auto it = items.begin(); it != items.end();) {
        const bool same = it->is_object() && it->value("platform", "") == release.platform &&
                          it->value("channel", "stable") == release.channel &&
                          it->value("buildNumber", Json()) == Json(release.buildNumber);
        it = same ? items.erase(it) : std::next(it);
    }
    items.push_back({{"release", base + "/" + build + "/release.json"},
                     {"version", release.version},
                     {"buildNumber", release.buildNumber},
                     {"platform", release.platform},
                     {"channel", release.channel},
                     {"mandatory", release.mandatory}});
    writeFile(out.index, index.dump(2) + "\n");
    return out;
}

} // namespace release_feed
