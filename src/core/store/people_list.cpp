/*
 * Backs a list that is either ready-made Person values or row numbers into a shared directory.
 * Whether m_hits.directory is set decides which, so the accessors test it before touching either
 * store. A directory-backed read goes from list index to row number to unpacked row to a new
 * Person, and nothing built is kept for the next read.
 */
#include "store/people_list.h"

#include "models/json_fields.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace pewmark {

Person personFromDirectoryRow(const CachedPeopleData& row) {
    QList<MemberCard> cards;
    if (row.memberCardJson) {
        const nlohmann::ordered_json array = json_fields::parse(*row.memberCardJson);
        // An empty array passes and leaves the person with no cards; the NFC number is a fallback
        // only when the JSON column is null.
        if (!array.is_array()) {
            throw std::invalid_argument("member_card_json of person " + std::to_string(row.id) + " is not an array");
        }
        for (const auto& element : array) {
            cards.append(MemberCard::fromJson(element));
        }
    } else if (row.nfcNumber && !row.nfcNumber->isEmpty()) {
        cards.append(MemberCard(0, QString(), row.nfcNumber, std::nullopt, QString(), std::nullopt));
    }
    std::optional<PersonCongregation> congregation;
    if (row.congregation && !row.congregation->isEmpty()) {
        congregation = PersonCongregation(0, *row.congregation);
    }
    return Person({.id = row.id,
                   .chineseName = row.chineseName,
                   .englishName = row.englishName,
                   .email = row.email,
                   .hp = row.hp,
                   .identityNumber = row.identityNumber,
                   .identityType = row.identityType,
                   .sex = row.sex,
                   .birthDate = row.birthDate,
                   .religion = row.religion,
                   .memberCard = std::move(cards),
                   .photoUrl = row.photoUrl,
                   .congregation = std::move(congregation)});
}

qsizetype PeopleList::size() const {
    return m_hits.directory ? static_cast<qsizetype>(m_hits.rows.size()) : m_people.size();
}

Person PeopleList::operator[](qsizetype index) const {
    if (!m_hits.directory) {
        return m_people.at(index);
    }
    // With rows {4, 9}, index 1 reads directory row 9. A negative index becomes a huge unsigned
    // one, which at() rejects by throwing.
    return personFromDirectoryRow(m_hits.directory->row(m_hits.rows.at(static_cast<std::size_t>(index))));
}

std::int64_t PeopleList::id(qsizetype index) const {
    if (!m_hits.directory) {
        return m_people.at(index).id();
    }
    return m_hits.directory->id(m_hits.rows.at(static_cast<std::size_t>(index)));
}

QList<Person> PeopleList::toList() const {
    if (!m_hits.directory) {
        return m_people;
    }
    QList<Person> people;
    people.reserve(size());
    for (const Person& person : *this) {
        people.append(person);
    }
    return people;
}

bool PeopleList::sameRowsAs(const PeopleList& other) const {
    if (size() != other.size()) {
        return false;
    }
    // Row numbers mean something only within one directory, so hits from two different directories
    // never count as the same.
    if (m_hits.directory && other.m_hits.directory) {
        return m_hits.directory == other.m_hits.directory && m_hits.rows == other.m_hits.rows;
    }
    if (m_people.isSharedWith(other.m_people)) {
        return true;
    }
    // Reached also when just one side is directory-backed, since id() serves both kinds.
    for (qsizetype i = 0; i < size(); ++i) {
        if (id(i) != other.id(i)) {
            return false;
        }
    }
    return true;
}

void PeopleList::clear() {
    m_people.clear();
    // Gives up this list's share of the directory and makes it a plain, empty list again.
    m_hits = {};
}

} // namespace pewmark
