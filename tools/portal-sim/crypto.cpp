/*
 * Turns passwords into self-describing PBKDF2 records and checks them again, on top of small
 * wrappers for OpenSSL randomness, HMAC and comparison. Hashing draws a new salt, derives a key
 * and joins scheme, iteration count, salt and key with '$'; checking splits that record, decodes
 * salt and key, derives once more with the stored count and compares. Strings here may hold raw
 * bytes, zeros included, so base64url carries them through text. OpenSSL failures throw, while
 * malformed text yields an empty optional or false.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace pewmark::sim {

namespace {

// Used for new hashes; verifyPassword reads the count from the record, so raising this keeps old
// records valid.
constexpr int kPasswordIterations = 100000;
constexpr std::size_t kSaltBytes = 16;
// Changing this makes existing records fail, because verifyPassword derives this many bytes and
// unequal lengths never match.
constexpr std::size_t kHashBytes = 32;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string pbkdf2(std::string_view password, std::string_view salt, int iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

// The views point into text, which must outlive them. Empty fields are kept: "a$$b" gives "a", ""
// and "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(separator, start);
        parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos)
            return parts;
        start = pos + 1;
    }
}

} // namespace

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes available");
    return out;
}

std::string base64UrlEncode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Goes through unsigned char so that a byte above 0x7F is not sign-extended over its
    // neighbours' bits.
    const auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and two give three, with no '=' added: "M" (0x4D)
    // becomes indexes 19 and 16, "TQ".
    if (i + 1 == bytes.size()) {
        const unsigned v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single character past a group of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto pos = kAlphabet.find(c);
        if (pos == std::string_view::npos)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(pos);
        bits += 6;
        // For "TQ", 19 and 16 make 1232 in 12 bits; shifting right by 4 gives 77, 'M', and the
        // last 4 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length))
        throw std::runtime_error("HMAC failed");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // The lengths must match first, since CRYPTO_memcmp reads a.size() bytes from both; it does
    // not stop at the first difference.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hashPassword(std::string_view password) {
    const std::string salt = randomBytes(kSaltBytes);
    return "pbkdf2_sha256$" + std::to_string(kPasswordIterations) + "$" + base64UrlEncode(salt) + "$" +
           base64UrlEncode(pbkdf2(password, salt, kPasswordIterations));
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    const auto parts = split(stored, '$');
    if (parts.size() != 4 || parts[0] != "pbkdf2_sha256")
        return false;
    int iterations = 0;
    for (char c : parts[1]) {
        // The limit is tested before the digit is added, so the count peaks at 100,000,009 and
        // cannot overflow int.
        if (c < '0' || c > '9' || iterations > 10'000'000)
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    const auto salt = base64UrlDecode(parts[2]);
    const auto hash = base64UrlDecode(parts[3]);
    // An empty count field skips the loop and leaves 0, which is refused here.
    if (iterations <= 0 || !salt || !hash)
        return false;
    return constantTimeEquals(pbkdf2(password, *salt, iterations), *hash);
}

} // namespace pewmark::sim
