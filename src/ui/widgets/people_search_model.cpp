/*
 * Serves the hits to a view row by row and turns a person into display lines on demand.
 * setResults() swaps the list and its query together, because the detail line depends on both.
 * Roles that need the whole person go through a one-row cache, while the id and the mark need only
 * the id from the list.
 */
#include "widgets/people_search_model.h"

#include "widgets/attendance_format.h"

#include <QRegularExpression>
#include <QStringList>

namespace pewmark {

namespace {

// Whether `value` holds the query as the offline search matches it: anywhere, ASCII letters in
// either case, `%` any run and `_` any one character.
bool holdsQuery(const std::optional<QString>& value, const QString& query) {
    // An empty query would be found in every text and put a card number on each person who has
    // one.
    if (!value || value->isEmpty() || query.isEmpty()) {
        return false;
    }
    if (!query.contains(QLatin1Char('%')) && !query.contains(QLatin1Char('_'))) {
        return value->contains(query, Qt::CaseInsensitive);
    }
    QString pattern;
    for (const QChar c : query) {
        if (c == QLatin1Char('%')) {
            pattern += QStringLiteral(".*");
        } else if (c == QLatin1Char('_')) {
            pattern += QLatin1Char('.');
        } else {
            // Escaped so that a typed dot or bracket stands for itself: "12%4_" becomes "12.*4.",
            // which is found in "1299456".
            pattern += QRegularExpression::escape(QString(c));
        }
    }
    const QRegularExpression like(pattern, QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    return like.match(*value).hasMatch();
}

} // namespace

PeopleSearchModel::PeopleSearchModel(QObject* parent)
    : QAbstractListModel(parent) {}

void PeopleSearchModel::setResults(const PeopleList& people, const QString& query) {
    if (query == m_query && people.sameRowsAs(m_people)) {
        return;
    }
    beginResetModel();
    m_people = people;
    m_query = query;
    // The cache knows only a row number, which may now belong to someone else, so it must go
    // before the views read again.
    m_lastRead.reset();
    endResetModel();
}

void PeopleSearchModel::marksChanged() {
    // An empty list has no first and last index to announce.
    if (m_markOf && !m_people.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {CheckedInRole});
    }
}

int PeopleSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_people.size());
}

// The reference holds only until another row is read or the results change; person() returns a
// copy for callers who need it longer. The row must exist in the list.
const Person& PeopleSearchModel::personAt(int row) const {
    if (!m_lastRead || m_lastRead->first != row) {
        m_lastRead.emplace(row, m_people.at(row));
    }
    return m_lastRead->second;
}

Person PeopleSearchModel::person(int row) const {
    return personAt(row);
}

QVariant PeopleSearchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case NameLineRole:
        return nameLine(personAt(index.row()));
    case DetailRole:
        return detailLine(personAt(index.row()), m_query);
    case PhotoUrlRole:
        return personAt(index.row()).photoUrl().value_or(QString());
    case PersonIdRole:
        // The list gives the id without building the person.
        return QVariant::fromValue<qint64>(m_people.id(index.row()));
    case ChurchRole: {
        const std::optional<PersonCongregation>& church = personAt(index.row()).congregation();
        return church ? church->congregationName() : QString();
    }
    case CheckedInRole:
        return m_markOf ? m_markOf(m_people.id(index.row())) : QString();
    default:
        return {};
    }
}

QString PeopleSearchModel::nameLine(const Person& person) {
    const QString chinese = person.chineseName().value_or(QString()).trimmed();
    const QString english = person.englishName().value_or(QString()).trimmed();
    // Blank or identical names are not joined, so the same name never appears twice around the
    // dot.
    if (!chinese.isEmpty() && !english.isEmpty() && chinese != english) {
        return chinese + QStringLiteral(" · ") + english;
    }
    return AttendanceFormat::displayName(person);
}

// The phone is listed whether or not it matched; a card number only when it holds the query. For
// "123", phone "555" and card "A1234" this gives "555 · Card A1234".
QString PeopleSearchModel::detailLine(const Person& person, const QString& query) {
    QStringList parts;
    if (person.hp() && !person.hp()->isEmpty()) {
        parts << *person.hp();
    }
    const QString wanted = query.trimmed();
    if (person.memberCard()) {
        for (const MemberCard& card : *person.memberCard()) {
            for (const std::optional<QString>& number :
                 {card.cardNfcNumber(), std::optional<QString>(card.cardNumber()), card.oldCardNumber()}) {
                if (holdsQuery(number, wanted)) {
                    parts << tr("Card %1").arg(*number);
                    // The first matching number ends the search, so one card at most is named even
                    // if several match.
                    return parts.join(QStringLiteral(" · "));
                }
            }
        }
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace pewmark
