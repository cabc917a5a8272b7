#include "sync/sync_failure.h"

namespace pewmark {

SyncDecision classifySyncFailure(const SyncFailure& failure) {
    using Caught = SyncFailure::Caught;
    using Flush = SyncDecision::Flush;
    using Row = SyncDecision::Row;

    // A 401 says nothing about the row: the session was refused (and renewing it failed), so the row
    // is sent again once there is a session the portal takes.
    if (failure.caught == Caught::portalAnswer && failure.status == 401) {
        return {Row::retry, Flush::stop, QStringLiteral("The portal did not accept the session, will retry later")};
    }
    const bool clientError =
        failure.caught == Caught::portalAnswer && failure.status && *failure.status >= 400 && *failure.status <= 499;
    if (clientError || failure.caught == Caught::malformedRow) {
        const bool lastAttempt = failure.retryCount + 1 >= kSyncAttemptLimit;
        return {lastAttempt ? Row::fail : Row::countAttempt, Flush::next, {}};
    }
    switch (failure.caught) {
    case Caught::store:
        // The portal may have the record but the store could not take its answer: the row is sent
        // again under the same key.
        return {Row::retry, Flush::stopOnStore, {}};
    case Caught::portalAnswer:
    case Caught::portalUnreached:
        return {Row::retry, Flush::stop, QStringLiteral("Server error, will retry later")};
    case Caught::transport:
        // Unlike a network that comes back by itself, an untrusted certificate is named.
        return {Row::retry, Flush::stop,
                failure.untrustedCertificate
                    ? QStringLiteral("The server's certificate is not trusted, will retry later")
                    : QStringLiteral("Network error, will retry later")};
    case Caught::malformedRow:
    case Caught::other:
        break;
    }
    return {Row::retry, Flush::stop, QStringLiteral("Network error, will retry later")};
}

} // namespace pewmark
