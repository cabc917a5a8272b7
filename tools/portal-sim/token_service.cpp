/*
 * Issues and checks signed tokens of three base64url parts: header, payload and an HMAC-SHA256
 * over the first two. Both directions use the one secret given at construction, and no issued
 * token is recorded, so verify() decides from the token text and the epoch and time its caller
 * passes in.
 */
#include "token_service.h"

#include "crypto.h"

#include <nlohmann/json.hpp>

namespace pewmark::sim {

namespace {

const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";

} // namespace

TokenService::TokenService(std::string secret)
    : m_secret(std::move(secret)) {}

// Expiry and issue time are written as given, so the caller must use the same time unit here and
// for now in verify().
std::string TokenService::issue(const TokenClaims& claims, std::int64_t issuedAt) const {
    nlohmann::ordered_json payload;
    payload["token_type"] = claims.tokenType;
    payload["exp"] = claims.expiresAt;
    payload["iat"] = issuedAt;
    payload["jti"] = base64UrlEncode(randomBytes(12));
    payload["user_id"] = claims.userId;
    payload["username"] = claims.username;
    payload["epoch"] = claims.epoch;
    const std::string signingInput = base64UrlEncode(kHeader) + "." + base64UrlEncode(payload.dump());
    return signingInput + "." + base64UrlEncode(hmacSha256(m_secret, signingInput));
}

std::optional<TokenClaims> TokenService::verify(std::string_view token, std::string_view expectedType,
                                                std::int64_t epoch, std::int64_t now) const {
    const auto firstDot = token.find('.');
    // A missing first dot carries npos through, so one test covers both; the text must hold
    // exactly two dots.
    const auto secondDot = firstDot == std::string_view::npos ? firstDot : token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos)
        return std::nullopt;
    // The signature covers the text as received, and is checked before either part is decoded or
    // parsed.
    const auto signingInput = token.substr(0, secondDot);
    const auto signature = base64UrlDecode(token.substr(secondDot + 1));
    if (!signature || !constantTimeEquals(*signature, hmacSha256(m_secret, signingInput)))
        return std::nullopt;
    const auto header = base64UrlDecode(token.substr(0, firstDot));
    const auto payloadText = base64UrlDecode(token.substr(firstDot + 1, secondDot - firstDot - 1));
    if (!header || !payloadText)
        return std::nullopt;
    // With exceptions turned off, bad JSON yields a discarded value, which fails is_object()
    // below.
    const auto headerJson = nlohmann::json::parse(*header, nullptr, false);
    const auto payload = nlohmann::json::parse(*payloadText, nullptr, false);
    if (!headerJson.is_object() || headerJson.value("alg", "") != "HS256" || !payload.is_object())
        return std::nullopt;
    // An absent key reads as null, so it fails the type checks instead of throwing.
    const auto field = [&](const char* key) { return payload.contains(key) ? payload[key] : nlohmann::json(); };
    if (!field("exp").is_number_integer() || !field("user_id").is_number_integer() ||
        !field("token_type").is_string() || !field("username").is_string() || !field("epoch").is_number_integer())
        return std::nullopt;
    TokenClaims claims;
    claims.expiresAt = field("exp").get<std::int64_t>();
    claims.userId = field("user_id").get<std::int64_t>();
    claims.tokenType = field("token_type").get<std::string>();
    claims.username = field("username").get<std::string>();
    claims.epoch = field("epoch").get<std::int64_t>();
    // A token is already expired at the very moment expiresAt equals now. The epoch must match
    // exactly, not merely be recent enough.
    if (claims.tokenType != expectedType || claims.epoch != epoch || claims.expiresAt <= now)
        return std::nullopt;
    return claims;
}

} // namespace pewmark::sim
