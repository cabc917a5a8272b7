#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pewmark::sim {

struct TokenClaims {
    std::int64_t userId = 0;
    std::string username;
    std::string tokenType; // "access" or "refresh"
    std::int64_t expiresAt = 0;
    std::int64_t epoch = 0;
};

// HS256 JSON Web Tokens. The epoch claim lets the admin side revoke every token issued so far.
class TokenService {
public:
    explicit TokenService(std::string secret);

    std::string issue(const TokenClaims& claims, std::int64_t issuedAt) const;
    // The claims of a well-formed, correctly signed, unexpired token of the expected type and
    // current epoch; none otherwise.
    std::optional<TokenClaims> verify(std::string_view token, std::string_view expectedType, std::int64_t epoch,
                                      std::int64_t now) const;

private:
    std::string m_secret;
};

} // namespace pewmark::sim
