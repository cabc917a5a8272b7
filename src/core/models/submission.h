#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>

namespace pewmark {

// What one queue row asks of the portal. Each kind holds exactly what it needs, so a row that could
// not be sent is refused when it is built, not when the sync engine meets it. The attendance kinds
// carry the name their queued record shows until the portal's record replaces it.
//
// A new kind is added to Submission and then fails to compile at every std::visit over it until
// that place handles it: toRow/fromRow (the only place the stored kind names live), the sync
// engine's sending, checkInMethodOf and displayNameOf.

// A member's card, in the directory's spelling of its number (the one the portal knows).
struct CardSubmission {
    QString cardNumber{};
    std::optional<QString> displayName{};

    friend bool operator==(const CardSubmission&, const CardSubmission&) = default;
};

// A person from the directory, checked in by hand.
struct ManualSubmission {
    std::int64_t peopleId = 0;
    std::optional<QString> displayName{};

    friend bool operator==(const ManualSubmission&, const ManualSubmission&) = default;
};

// A visitor the portal does not know yet, registered and checked in at once.
struct NewPersonSubmission {
    QString chineseName{};
    // Left out of the request when absent.
    std::optional<QString> phoneNumber{};
    std::optional<QString> displayName{};

    friend bool operator==(const NewPersonSubmission&, const NewPersonSubmission&) = default;
};

// The deletion of a record the portal holds, queued while offline.
struct DeletionSubmission {
    std::int64_t targetServerId = 0;

    friend bool operator==(const DeletionSubmission&, const DeletionSubmission&) = default;
};

using Submission = std::variant<CardSubmission, ManualSubmission, NewPersonSubmission, DeletionSubmission>;

// One lambda per kind for std::visit: `std::visit(Overloaded{[](const CardSubmission&) {...}, ...}, s)`.
// Leave out a generic `auto` lambda, or a new kind compiles without being handled.
template <typename... F> struct Overloaded : F... { using F::operator()...; };
// Spelled out for compilers without deduction for aggregates (clang before 17, used by the fuzz build).
template <typename... F> Overloaded(F...) -> Overloaded<F...>;

// The columns of a queue row that say what it submits, as stored: `submissionType` names the kind
// ("card", "manual", "new_person", "delete"), and each column is NULL where the kind has no value.
struct SubmissionRow {
    QString submissionType{};
    std::optional<QString> cardNumber{};
    std::optional<std::int64_t> peopleId{};
    std::optional<QString> chineseName{};
    std::optional<QString> phoneNumber{};
    std::optional<std::int64_t> targetServerId{};
    std::optional<QString> displayName{};

    friend bool operator==(const SubmissionRow&, const SubmissionRow&) = default;
};

// A stored row that holds no submission this version can send: a kind it does not know, or a
// column its kind needs left NULL (another program or a later version may have written it). The
// message is what the row fails with.
class UnreadableSubmission : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

SubmissionRow toRow(const Submission& submission);
// Columns the kind does not use are ignored. Throws UnreadableSubmission.
Submission fromRow(const SubmissionRow& row);

// How the portal records the check-in: "nfc_card" for a card, "manual" for the rest. Throws
// std::logic_error for a deletion, which records none.
QString checkInMethodOf(const Submission& submission);
// The name the queued record shows; none for a deletion.
std::optional<QString> displayNameOf(const Submission& submission);

} // namespace pewmark
