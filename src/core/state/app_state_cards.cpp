/*
 * Turns card reader input into attendance records: it collects the typed number, finds the person
 * it belongs to, and queues a row in the local store. Buffered input, the timer and whole-number
 * scans all end in processCardInput, which applies the cooldown, calls lookUpCard, and then either
 * refuses, reports an earlier check-in or queues through queueAttendance. The work runs as
 * coroutines on state shared through m_scanDesk, m_recentCardScans, m_recentCardOutcomes and
 * m_cardsInProgress. The AppState may be destroyed while the store is working, so a coroutine that
 * uses members after a co_await first checks a QPointer to itself. beginSubmission and
 * finishSubmission bracket a scan that got past the cooldown.
 */
#include "state/app_state.h"

#include "input/hardware_keyboard_service.h"
#include "platform/preferences.h"
#include "platform/trace.h"
#include "store/offline_database.h"

#include <QCoreApplication>
#include <QUuid>

#include <stdexcept>
#include <utility>

namespace pewmark {

namespace {

// Off until the one-job scan checks the store's own queue for the person: on a slow machine (the
// sanitizer run) a card read while a hand check-in of the same person was being written was queued
// as well, so the scan looks the card up first and decides on what the list then shows.
constexpr bool kQueueCardInItsLookup = false;

// An empty string counts as missing, so a blank Chinese name falls through to the English one
// instead of showing an empty label.
bool hasText(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// How a card scan names the person it records.
QString cardDisplayName(const CachedPeopleData& person, const QString& cardNumber) {
    // The Chinese name wins, then the English one, then the number: a person with neither name
    // scanned as 12345 is shown as "Card: 12345".
    return hasText(person.chineseName)   ? *person.chineseName
           : hasText(person.englishName) ? *person.englishName
                                         : QStringLiteral("Card: %1").arg(cardNumber);
}

// What a card scan of `person` submits.
CardSubmission cardSubmission(const CachedPeopleData& person, const QString& cardNumber) {
    // The portal knows the card by its own spelling, not by the case a reader typed it in.
    return CardSubmission{.cardNumber = person.nfcNumber.value_or(cardNumber),
                          .displayName = cardDisplayName(person, cardNumber)};
}

} // namespace

// The text replaces the buffer rather than being appended to it. Each call restarts the timer, so
// it runs out only after the input pauses. For example, "1234567" followed by a newline is
// processed at once as "1234567", while "1234567" alone waits for onCardInputTimerFired.
void AppState::handleCardInput(const QString& text) {
    const DateTime now = m_clock.now();
    m_scanDesk.setCardInputBuffer(text);
    m_scanDesk.setLastCardInputTime(now);
    m_cardInputTimer.stop();
    if (isCardInputComplete(m_scanDesk.cardInputBuffer())) {
        // The coroutine takes its own trimmed copy, so the buffer can be cleared straight
        // afterwards. Dropping the task handle does not cancel it: a QCoro task starts at once and
        // carries on detached.
        auto scan = processCardInput(m_scanDesk.cardInputBuffer().trimmed());
        m_scanDesk.setCardInputBuffer({});
        m_scanDesk.setLastCardInputTime(std::nullopt);
    } else {
        m_cardInputTimer.start();
    }
    notify();
}

// Takes a number that arrives whole, so there is no completeness check. The timer is stopped and
// the buffer emptied first, otherwise half-typed input could be submitted as a second scan when
// the timer ran out.
void AppState::takeCardScan(const QString& cardNumber) {
    m_cardInputTimer.stop();
    m_scanDesk.setCardInputBuffer({});
    m_scanDesk.setLastCardInputTime(std::nullopt);
    auto scan = processCardInput(cardNumber.trimmed());
}

// Passes no queue request, so asking does not record attendance. A number that could belong to
// several people comes back without a person and therefore counts as unknown.
QCoro::Task<bool> AppState::isKnownCard(QString cardNumber) {
    const CardLookup lookup = co_await lookUpCard(std::move(cardNumber));
    co_return lookup.person.has_value();
}

// Falls back to the directory's format in three cases: nothing saved, a saved name that matches no
// format, or a failed read. A lookup therefore has a format to work with even before the reader
// was set up.
QCoro::Task<CardNumberFormat> AppState::readerCardFormat() {
    // Copied before the co_await so that nothing after it has to touch a member; the state may be
    // gone by then.
    const CardNumberFormat directoryFormat = m_options.directoryCardFormat;
    try {
        const std::optional<QString> saved = co_await m_preferences.getString(QString::fromLatin1(readerCardFormatKey));
        if (saved) {
            co_return cardNumberFormatFromName(*saved).value_or(directoryFormat);
        }
    } catch (const std::exception& error) {
        // An unreadable preference reads the card as the directory writes it, as before any setup.
        trace(QStringLiteral("Card reader number format not read: %1").arg(errorText(error)));
    }
    co_return directoryFormat;
}

// Tries the number in every known format and returns those under which the directory has a person.
// Several formats may come back; choosing between them is left to the caller.
QCoro::Task<QList<CardNumberFormat>> AppState::readerFormatsOf(QString cardNumber) {
    QPointer<AppState> self(this);
    QList<CardNumberFormat> formats;
    const CardNumberFormat directoryFormat = m_options.directoryCardFormat;
    OfflineDatabase& database = m_database;
    for (const CardNumberFormat format : kCardNumberFormats) {
        // A number that cannot be written in this format gives no uid and is skipped. A random uid
        // is skipped too, because such a card presents a different number from tap to tap and
        // cannot identify anyone.
        const std::optional<QByteArray> uid = uidFromCardNumber(cardNumber, format);
        if (!uid || isRandomUid(*uid)) {
            continue;
        }
        for (const QString& spelling : directorySpellings(cardNumber, format, directoryFormat)) {
            const bool found = (co_await database.getPersonByNfcNumber(spelling)).has_value();
            // The store may go with the state hub (a sign-out): no further lookup.
            if (!self) {
                co_return formats;
            }
            // One hit is enough for a format; leaving the loop here keeps it from being listed
            // twice when several spellings match.
            if (found) {
                formats << format;
                break;
            }
        }
    }
    co_return formats;
}

// Works in two stages. The number is first read in this PC's reader format, and a hit there ends
// the search. Only then are the other formats tried, and that result is accepted only if it points
// to a single person. An empty person with an empty refusal means unknown; a filled refusal is a
// message ready to show.
QCoro::Task<AppState::CardLookup> AppState::lookUpCard(QString cardNumber, std::optional<CardScanQueue> queue) {
    QPointer<AppState> self(this);
    const CardNumberFormat directoryFormat = m_options.directoryCardFormat;
    const CardNumberFormat readerFormat = co_await readerCardFormat();
    if (!self) {
        co_return CardLookup{};
    }
    OfflineDatabase& database = m_database;
    {
        // Every spelling in one store job, and the row with them when asked.
        CardScanQueue asked = queue ? std::move(*queue) : CardScanQueue{};
        auto scanning =
            database.lookUpAndQueueCard(directorySpellings(cardNumber, readerFormat, directoryFormat),
                                        asked.idempotencyKey, asked.scanTime, asked.serviceId, std::move(asked.rowFor));
        OfflineDatabase::CardScan scan = co_await scanning;
        // The store may go with the state hub (a sign-out): no further lookup.
        if (!self) {
            co_return CardLookup{};
        }
        if (scan.person) {
            co_return CardLookup{std::move(scan.person), std::nullopt, {}, std::move(scan.queued)};
        }
    }
    // If the number is a random uid in the reader's own format, the search stops. Reading it in
    // other formats could only hit somebody's card by coincidence.
    const std::optional<QByteArray> asRead = uidFromCardNumber(cardNumber, readerFormat);
    if (asRead && isRandomUid(*asRead)) {
        co_return CardLookup{};
    }
    // Another reader model on this PC, or a card listed from another site's reader: the number may
    // be the same card written another way. Only an answer that names one person is taken.
    std::optional<CachedPeopleData> match;
    std::optional<CardNumberFormat> matchFormat;
    QStringList matchedNumbers;
    for (const CardNumberFormat format : kCardNumberFormats) {
        if (format == readerFormat) {
            continue;
        }
        const std::optional<QByteArray> uid = uidFromCardNumber(cardNumber, format);
        if (!uid || isRandomUid(*uid)) {
            continue;
        }
        for (const QString& spelling : directorySpellings(cardNumber, format, directoryFormat)) {
            std::optional<CachedPeopleData> person = co_await database.getPersonByNfcNumber(spelling);
            if (!self) {
                co_return CardLookup{};
            }
            if (!person) {
                continue;
            }
            // Taken before person is moved into match below, since the moved-from value can no
            // longer be relied on.
            const QString number = person->nfcNumber.value_or(spelling);
            // The same person found through a second format adds nothing, so the list stays at one
            // entry and the match stands. A different person adds a second number, which makes the
            // result ambiguous and leads to the refusal below.
            if (!match || match->id != person->id) {
                matchedNumbers << number;
            }
            if (!match) {
                match = std::move(person);
                matchFormat = format;
            }
            break;
        }
    }
    if (matchedNumbers.size() > 1) {
        co_return CardLookup{std::nullopt, std::nullopt,
                             QCoreApplication::translate("AppState",
                                                         "Card number %1 could be any of the cards %2 written another "
                                                         "way – not recorded. Test the card reader to set this PC's "
                                                         "number format.")
                                 .arg(cardNumber, matchedNumbers.join(QStringLiteral(", ")))};
    }
    // matchFormat is set only on this path. It tells processCardInput that the card was read in a
    // format other than the reader's, so the operator gets a note about it. With no match both
    // values are empty.
    co_return CardLookup{std::move(match), matchFormat, {}};
}

// Handles readers that send no line ending: a pause in the input marks the end of the number. Text
// that is not a valid card id stays in the buffer until later input replaces it.
void AppState::onCardInputTimerFired() {
    if (m_scanDesk.cardInputBuffer().isEmpty() || !isCardInputValid(m_scanDesk.cardInputBuffer())) {
        return;
    }
    auto scan = processCardInput(m_scanDesk.cardInputBuffer().trimmed());
    m_scanDesk.setCardInputBuffer({});
    m_scanDesk.setLastCardInputTime(std::nullopt);
    notify();
}

// A line break ends a number, and so does length alone: 20 characters still wait for the timer, 21
// are processed at once.
bool AppState::isCardInputComplete(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.size() > 20;
}

bool AppState::isCardInputValid(const QString& text) {
    return HardwareKeyboardService::isValidCardId(text.trimmed());
}

// Runs one scan from the checks to the final outcome. The number is taken by value because the
// caller's string may be gone after the first co_await. Both selection checks come before the
// cooldown is recorded, so a scan refused for a missing church or service can be repeated
// immediately.
QCoro::Task<> AppState::processCardInput(QString cardNumber) {
    QPointer<AppState> self(this);
    if (!m_selection.selectedChurch()) {
        refuse(cardNumber, QCoreApplication::translate("AppState", "Please select a church first"));
        notify();
        co_return;
    }
    if (!m_selection.selectedService()) {
        refuse(cardNumber, QCoreApplication::translate("AppState", "Please select a service first"));
        notify();
        co_return;
    }

    const DateTime now = m_clock.now();
    const std::int64_t cooldownUs = std::chrono::microseconds(m_options.cardScanCooldown).count();
    if (const auto last = m_recentCardScans.constFind(cardNumber); last != m_recentCardScans.cend()) {
        // A clock set back counts as no time elapsed rather than as a negative wait.
        const std::int64_t elapsedUs =
            std::max<std::int64_t>(0, now.microsecondsSinceEpoch() - last->microsecondsSinceEpoch());
        // Exactly at the cooldown the card is accepted again. Within it there are three answers:
        // silence while the first scan is still running, "already recorded" if that scan
        // succeeded, and a countdown if it was refused or left no outcome.
        if (elapsedUs < cooldownUs) {
            if (m_cardsInProgress.contains(cardNumber)) {
                // The same tap read twice while the first is still being looked up: its own outcome follows.
                trace(QStringLiteral("Card tapped again while its scan is in progress"));
                co_return;
            }
            const auto earlier = m_recentCardOutcomes.constFind(cardNumber);
            if (earlier != m_recentCardOutcomes.cend() && earlier->kind != ScanOutcome::Kind::refused) {
                // The member is in: a second tap is not an error.
                const DateTime earlierAt = earlier->earlierAt.value_or(earlier->stampedAt.value_or(earlier->at));
                // Built from the stored outcome without asking the store again. If the first scan
                // had itself found an older check-in, that older time is shown, not the time of
                // the first tap.
                ScanOutcome again;
                again.kind = ScanOutcome::Kind::alreadyRecorded;
                again.card = cardNumber;
                again.name = earlier->name;
                again.message = ScanOutcome::alreadyCheckedInText(earlierAt);
                again.photoUrl = earlier->photoUrl;
                again.church = earlier->church;
                again.earlierAt = earlierAt;
                setOutcome(std::move(again));
            } else {
                // Cutting both values to whole seconds separately rounds the wait up: a 10 s
                // cooldown with 3.7 s elapsed gives 10 - 3 = 7. With a whole-second cooldown the
                // number shown is therefore at least 1.
                const int seconds = static_cast<int>(cooldownUs / 1'000'000 - elapsedUs / 1'000'000);
                refuse(cardNumber,
                       QCoreApplication::translate(
                           "AppState", "Card was recently scanned. Please wait %n more seconds.", nullptr, seconds));
            }
            notify();
            co_return;
        }
    }
    // Recorded before the first co_await, so a second tap that arrives during the lookup already
    // meets the cooldown.
    m_recentCardScans.insert(cardNumber, now);
    m_recentCardScans.removeIf([&](const QHash<QString, DateTime>::iterator& entry) {
        return now.microsecondsSinceEpoch() - entry.value().microsecondsSinceEpoch() > cooldownUs;
    });
    // The previous outcome must go when a new scan starts, or a tap during this scan's cooldown
    // could be answered with an old result. Outcomes are then kept only for cards that still have
    // a recent scan, which bounds both tables.
    m_recentCardOutcomes.remove(cardNumber);
    m_recentCardOutcomes.removeIf([this](const QHash<QString, ScanOutcome>::iterator& entry) {
        return !m_recentCardScans.contains(entry.key());
    });
    // Removed again below on success and on failure alike; exceptions are caught in between, so a
    // card cannot stay marked while this object lives.
    m_cardsInProgress.insert(cardNumber);

    beginSubmission(cardNumber);

    std::optional<QString> failure;
    QString displayName;
    try {
        const DateTime scanTime = m_scanDesk.scanTimeOverride() ? *m_scanDesk.scanTimeOverride() : m_clock.now();
        // Captured now: the selection may change while the store works.
        const Service service = *m_selection.selectedService();

        // With no queue write on its way, nothing the store orders can change between the lookup
        // and the write whether the person counts as recorded: the lookup's own job queues the
        // row, and the scan waits for the store once. What counts is read now, as it stands.
        std::optional<CardScanQueue> queue;
        if (kQueueCardInItsLookup && !m_database.queueWriteInFlight()) {
            queue = CardScanQueue{QUuid::createUuid().toString(QUuid::WithoutBraces), scanTime, service.id(),
                                  [seen = seenAttendance(scanTime), cardNumber](const CachedPeopleData& person) {
                                      return seen.first(person.id) ? std::nullopt
                                                                   : std::optional(cardSubmission(person, cardNumber));
                                  }};
        }
        const CardLookup lookup = co_await lookUpCard(cardNumber, std::move(queue));
        if (!self) {
            co_return;
        }
        const std::optional<CachedPeopleData>& person = lookup.person;
        if (!lookup.refusal.isEmpty()) {
            refuse(cardNumber, lookup.refusal);
        } else if (!person) {
            refuse(cardNumber, QCoreApplication::translate("AppState", "Card not recognised"));
        } else if (lookup.queued) {
            // On disk already: shown as saved, as a row queued on its own would be.
            displayName = cardDisplayName(*person, cardNumber);
            showQueued(service, QStringLiteral("nfc_card"), displayName, lookup.queued->id, scanTime, person->id,
                       person->photoUrl);
            tellRecorded(cardNumber, displayName, lookup.queued->id,
                         m_scanDesk.scanTimeOverride() ? std::optional<DateTime>(scanTime) : std::nullopt,
                         person->photoUrl, person->congregation.value_or(QString()), QString());
        } else {
            displayName = cardDisplayName(*person, cardNumber);
            const QString church = person->congregation.value_or(QString());
            // Checked after the lookup has returned, so check-ins listed during the wait are seen.
            // No co_await lies between this check and the start of the write.
            if (const std::optional<AttendanceRecord> existing = existingAttendance(person->id, scanTime)) {
                trace(QStringLiteral("Person %1 already recorded for this service").arg(person->id));
                ScanOutcome already;
                already.kind = ScanOutcome::Kind::alreadyRecorded;
                already.card = cardNumber;
                already.name = displayName;
                already.message = ScanOutcome::alreadyCheckedInText(existing->time());
                already.photoUrl = person->photoUrl;
                already.church = church;
                already.earlierAt = existing->time();
                setOutcome(std::move(already));
            } else {
                auto queued = queueAttendance(service, scanTime, cardSubmission(*person, cardNumber), person->id,
                                              person->photoUrl);
                // queueAttendance reports its errors in the result instead of throwing, so failure
                // has to be copied over for finishSubmission to show it.
                const Queued result = co_await queued;
                if (!self) {
                    co_return;
                }
                failure = result.failure;
                if (!failure) {
                    const QString note =
                        lookup.readAs ? QCoreApplication::translate("AppState", "Read as %1 %2 – recorded as card %3")
                                            .arg(cardNumberFormatLabel(*lookup.readAs), cardNumber,
                                                 person->nfcNumber.value_or(cardNumber))
                                      : QString();
                    tellRecorded(cardNumber, displayName, result.rowId,
                                 m_scanDesk.scanTimeOverride() ? std::optional<DateTime>(scanTime) : std::nullopt,
                                 person->photoUrl, church, note);
                }
            }
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Checked again after the try block, because an exception may also arrive once the state has
    // gone, and everything below uses members.
    if (!self) {
        co_return;
    }
    m_cardsInProgress.remove(cardNumber);
    finishSubmission(cardNumber, failure, QCoreApplication::translate("AppState", "Failed to record attendance: %1"));
    // Read after finishSubmission so that a failure is remembered as a refusal. Another card may
    // have set the last outcome while this one waited on the store; the comparison keeps that
    // result from being stored under this card.
    if (m_scanDesk.lastOutcome() && m_scanDesk.lastOutcome()->card == cardNumber) {
        m_recentCardOutcomes.insert(cardNumber, *m_scanDesk.lastOutcome());
    }
}

// Clears the previous error and marks the desk as busy. Every call needs a matching
// finishSubmission, which is what resets the busy flag.
void AppState::beginSubmission(const QString& label) {
    m_scanDesk.setIsProcessingAttendance(true);
    m_scanDesk.setAttendanceError(std::nullopt);
    m_scanDesk.setLastScannedCard(label);
    notify();
}

// shownAs and tracedAs are templates whose %1 receives the failure text. Without a failure the
// outcome already set is left alone and only the busy flag is cleared.
void AppState::finishSubmission(const QString& label, const std::optional<QString>& failure, const QString& shownAs,
                                const std::optional<QString>& tracedAs) {
    if (failure) {
        refuse(label, shownAs.arg(*failure));
        if (tracedAs) {
            trace(tracedAs->arg(*failure));
        }
    }
    m_scanDesk.setIsProcessingAttendance(false);
    notify();
}

// Writes the row to the store first and shows it only once it has an id. All arguments are taken
// by value, since the coroutine outlives the call that started it. If the state disappears during
// the write, the result carries neither id nor failure, so callers must check their own QPointer
// before reading it.
QCoro::Task<AppState::Queued> AppState::queueAttendance(Service service, DateTime scanTime, Submission submission,
                                                        std::optional<std::int64_t> personId,
                                                        std::optional<QString> photoUrl) {
    QPointer<AppState> self(this);
    Queued result;
    try {
        const QString idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Name and method are read here because submission is moved into insertPending below.
        const QString displayName = displayNameOf(submission).value_or(QString());
        const QString checkInMethod = checkInMethodOf(submission);
        const PendingAttendance row =
            co_await m_database.insertPending(idempotencyKey, scanTime, service.id(), std::move(submission));
        if (!self) {
            co_return result;
        }
        result.rowId = row.id;
        showQueued(service, checkInMethod, displayName, row.id, scanTime, personId, std::move(photoUrl));
    } catch (const std::exception& error) {
        result.failure = errorText(error);
    } catch (...) {
        result.failure = QStringLiteral("unknown error");
    }
    co_return result;
}

// Expects a row that is already in the store, as rowId ties the placeholder to it. The placeholder
// goes into the listing before the flush is started.
void AppState::showQueued(const Service& service, const QString& checkInMethod, const QString& displayName,
                          std::int64_t rowId, DateTime scanTime, std::optional<std::int64_t> personId,
                          std::optional<QString> photoUrl) {
    m_listing.queue(
        createPlaceholderRecord(service, checkInMethod, displayName, rowId, scanTime, personId, std::move(photoUrl)));
    m_scanDesk.setAttendanceError(std::nullopt);
    startFlush();
}

AttendanceRecord AppState::createPlaceholderRecord(const QString& checkInMethod, const QString& displayName,
                                                   std::int64_t queueRowId, DateTime time,
                                                   std::optional<std::int64_t> personId,
                                                   std::optional<QString> photoUrl) const {
    // This overload depends on the current selection and throws if there is none. Code that has
    // waited on the store should use the overload taking a service, since the selection may have
    // changed meanwhile.
    if (!m_selection.selectedService()) {
        throw std::logic_error("A placeholder record needs a selected service");
    }
    return createPlaceholderRecord(*m_selection.selectedService(), checkInMethod, displayName, queueRowId, time,
                                   personId, std::move(photoUrl));
}

AttendanceRecord AppState::createPlaceholderRecord(const Service& service, const QString& checkInMethod,
                                                   const QString& displayName, std::int64_t queueRowId, DateTime time,
                                                   std::optional<std::int64_t> personId,
                                                   std::optional<QString> photoUrl) {
    return AttendanceListing::placeholder(service, checkInMethod, displayName, queueRowId, time, personId,
                                          std::move(photoUrl));
}

bool AppState::hasExistingAttendance(std::int64_t personId, std::optional<DateTime> day) const {
    return existingAttendance(personId, day).has_value();
}

// No number is known, so the refusal carries an empty card and no cooldown is recorded; the next
// tap is processed normally.
void AppState::reportIncompleteCardRead() {
    refuse(QString(), QCoreApplication::translate("AppState", "Card not read completely \u2013 please tap again"));
    notify();
}

} // namespace pewmark
