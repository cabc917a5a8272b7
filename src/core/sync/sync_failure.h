#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace pewmark {

// What a queue row's failed submission was, as the flush caught it.
struct SyncFailure {
    enum class Caught {
        portalAnswer,    // the portal answered with a status that is not success (ApiException)
        portalUnreached, // the portal client reports that it got no answer (ApiTransportException)
        malformedRow,    // the row can never be submitted as it stands (unknown type, a NULL column)
        store,           // the store could not record the outcome (the portal may have the record)
        transport,       // the request got no HTTP answer at all (HttpException)
        other,           // anything else: a reply that could not be read, ...
    };
    Caught caught = Caught::other;
    // For `portalAnswer`: the status read from the message (its first run of three digits), if any.
    std::optional<int> status;
    // For `transport`: the server's certificate is not trusted, so someone has to act.
    bool untrustedCertificate = false;
    // The row's `retry_count` before this attempt.
    std::int64_t retryCount = 0;
};

// What the flush does with the row and with itself.
struct SyncDecision {
    enum class Row {
        retry,        // back to "pending" as it was: tried again without limit
        countAttempt, // back to "pending" with one more attempt counted
        fail,         // "failed" for good, with the attempts and the message stored
    };
    enum class Flush {
        next,        // on with the next row
        stop,        // the later rows wait for the next flush; `lastError` says why
        stopOnStore, // as stop, and the store's own failure is what the usher is told
    };
    Row row = Row::retry;
    Flush flush = Flush::stop;
    // The flush's `lastError` when it stops for a reason of its own (empty for next and stopOnStore).
    QString lastError;

    friend bool operator==(const SyncDecision&, const SyncDecision&) = default;
};

// Client errors (4xx but 401) and rows that cannot be sent count toward the attempt limit, and a
// row's last allowed attempt fails it; every other failure, a refused session (401) among them, is
// retried without limit and ends the flush.
SyncDecision classifySyncFailure(const SyncFailure& failure);

// Attempts a row gets before a counted failure fails it for good.
inline constexpr int kSyncAttemptLimit = 3;

} // namespace pewmark
