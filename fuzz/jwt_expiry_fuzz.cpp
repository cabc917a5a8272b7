// Any text as a stored token: the expiry reader answers a time or none, and never throws.
#include "portal/auth_service.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using namespace pewmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Tokens reach the reader as UTF-8 from the keychain or a reply body; Latin-1 covers every byte
    // value as one character as well.
    const auto* text = reinterpret_cast<const char*>(data);
    (void)AuthService::jwtExpiry(QString::fromUtf8(text, static_cast<qsizetype>(size)));
    (void)AuthService::jwtExpiry(QString::fromLatin1(text, static_cast<qsizetype>(size)));
    return 0;
}
