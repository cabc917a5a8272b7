#pragma once

#include <QString>

namespace pewmark {

// A door station's unlock PIN as it is stored: never the PIN, only a salted, deliberately slow
// hash ("pbkdf2-sha256${iterations}${salt}${hash}", salt and hash in base64), so someone who reads
// the settings still has to try every PIN at the hash's cost.
namespace pin_hash {

// PBKDF2-HMAC-SHA256 with a fresh random 16-byte salt; about 0.1 s of CPU, so run it off the
// window's thread.
QString make(const QString& pin, int iterations = 200'000);
// Whether `pin` gives `stored`; false for a stored text that is not one of ours. Compares in
// constant time.
bool matches(const QString& pin, const QString& stored);

} // namespace pin_hash
} // namespace pewmark
