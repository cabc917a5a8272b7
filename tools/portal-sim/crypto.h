#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pewmark::sim {

// Cryptographically strong random bytes; throws when the system source fails.
std::string randomBytes(std::size_t count);

std::string base64UrlEncode(std::string_view bytes);
// Accepts the URL-safe alphabet with or without padding; none on any other character.
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string hmacSha256(std::string_view key, std::string_view data);
bool constantTimeEquals(std::string_view a, std::string_view b);

// Salted PBKDF2-HMAC-SHA256, stored as "pbkdf2_sha256$<iterations>$<salt>$<hash>".
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);

} // namespace pewmark::sim
