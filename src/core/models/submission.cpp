/*
 * Converts a submission between the variant used in memory and the flat columns of a queue row,
 * and derives the check-in method and shown name from its kind. toRow picks the kind name and
 * columns by visiting the variant; fromRow reverses this by comparing the stored name, so a
 * submission survives the round trip unchanged. The functions share no state beyond the constant
 * kind names, which both directions must use alike.
 */
#include "models/submission.h"

namespace pewmark {

namespace {

// The kinds' names in the queue file. Stores written by every earlier version hold these, so they
// never change.
const QString kCard = QStringLiteral("card");
const QString kManual = QStringLiteral("manual");
const QString kNewPerson = QStringLiteral("new_person");
const QString kDeletion = QStringLiteral("delete");

// Returns a reference into the row's own optional, so the row must outlive its use; fromRow copies
// the value at once. Only an absent value is refused: an empty string or a zero id passes. A
// "card" row without a number throws "Missing card_number for card submission".
template <typename T> const T& required(const std::optional<T>& value, const char* column, const QString& type) {
    if (!value) {
        throw UnreadableSubmission(
            QStringLiteral("Missing %1 for %2 submission").arg(QLatin1String(column), type).toStdString());
    }
    return *value;
}

} // namespace

SubmissionRow toRow(const Submission& submission) {
    return std::visit(
        Overloaded{
            [](const CardSubmission& s) {
                return SubmissionRow{.submissionType = kCard, .cardNumber = s.cardNumber, .displayName = s.displayName};
            },
            [](const ManualSubmission& s) {
                return SubmissionRow{.submissionType = kManual, .peopleId = s.peopleId, .displayName = s.displayName};
            },
            [](const NewPersonSubmission& s) {
                return SubmissionRow{.submissionType = kNewPerson,
                                     .chineseName = s.chineseName,
                                     .phoneNumber = s.phoneNumber,
                                     .displayName = s.displayName};
            },
            [](const DeletionSubmission& s) {
                // Fields not named here stay nullopt, so deleting record 42 gives "delete",
                // targetServerId 42 and no display name.
                return SubmissionRow{.submissionType = kDeletion, .targetServerId = s.targetServerId};
            },
        },
        submission);
}

Submission fromRow(const SubmissionRow& row) {
    const QString& type = row.submissionType;
    if (type == kCard) {
        return CardSubmission{required(row.cardNumber, "card_number", type), row.displayName};
    }
    if (type == kManual) {
        return ManualSubmission{required(row.peopleId, "people_id", type), row.displayName};
    }
    if (type == kNewPerson) {
        return NewPersonSubmission{required(row.chineseName, "chinese_name", type), row.phoneNumber, row.displayName};
    }
    if (type == kDeletion) {
        return DeletionSubmission{required(row.targetServerId, "target_server_id", type)};
    }
    // Matching is exact, so "Card" or an empty type ends here. The compiler does not flag a kind
    // missing from this if chain, so a new one needs its branch added by hand.
    throw UnreadableSubmission(QStringLiteral("Unknown submission type: %1").arg(type).toStdString());
}

// The throwing lambda spells out QString because std::visit needs one return type from all
// alternatives, and its body alone would deduce void.
QString checkInMethodOf(const Submission& submission) {
    return std::visit(
        Overloaded{
            [](const CardSubmission&) { return QStringLiteral("nfc_card"); },
            [](const ManualSubmission&) { return QStringLiteral("manual"); },
            [](const NewPersonSubmission&) { return QStringLiteral("manual"); },
            [](const DeletionSubmission&) -> QString { throw std::logic_error("A deletion records no check-in"); },
        },
        submission);
}

std::optional<QString> displayNameOf(const Submission& submission) {
    return std::visit(Overloaded{
                          [](const CardSubmission& s) { return s.displayName; },
                          [](const ManualSubmission& s) { return s.displayName; },
                          [](const NewPersonSubmission& s) { return s.displayName; },
                          [](const DeletionSubmission&) -> std::optional<QString> { return std::nullopt; },
                      },
                      submission);
}

} // namespace pewmark
