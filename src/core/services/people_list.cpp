/*
 * Serves people either from a ready list or from row numbers into a shared directory; a non-null
 * directory pointer decides which form a call reads.
 */
#include "services/people_list.h"

#include "services/app_state.h"

namespace pewmark {

qsizetype PeopleList::size() const {
    return m_hits.directory ? static_cast<qsizetype>(m_hits.rows.size()) : m_people.size();
}

Person PeopleList::operator[](qsizetype index) const {
    if (!m_hits.directory) {
        return m_people.at(index);
    }
    return AppState::cachedPersonToModel(m_hits.directory->row(m_hits.rows.at(static_cast<std::size_t>(index))));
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
    if (m_hits.directory && other.m_hits.directory) {
        // Row numbers mean something only within their own directory, so hits from two directories
        // count as different even if their ids agree.
        return m_hits.directory == other.m_hits.directory && m_hits.rows == other.m_hits.rows;
    }
    if (m_people.isSharedWith(other.m_people)) {
        return true;
    }
    // Also compares a list with directory hits; ids 4, 7 against 7, 4 differ at i = 0.
    for (qsizetype i = 0; i < size(); ++i) {
        if (id(i) != other.id(i)) {
            return false;
        }
    }
    return true;
}

void PeopleList::clear() {
    m_people.clear();
    // Dropping the directory pointer also returns the object to its list form, now empty.
    m_hits = {};
}

} // namespace pewmark
