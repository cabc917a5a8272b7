#pragma once

#include "models/attendance.h"
#include "store/people_directory.h"

#include <QList>

#include <cstdint>
#include <iterator>

namespace pewmark {

// The person an offline directory row stands for: its member cards from the row's JSON when it has
// some (throws std::invalid_argument when that is not an array), else one card of its NFC number.
Person personFromDirectoryRow(const CachedPeopleData& row);

// People as the state hub hands them to the screens: the portal's answer as it came, or hits in the
// offline directory, each turned into a Person only when it is read. A search with tens of
// thousands of hits is thus handed over at the cost of its row numbers, not of building every
// record on the window's thread.
class PeopleList {
public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Person;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Person;

        const_iterator(const PeopleList* list, qsizetype index)
            : m_list(list)
            , m_index(index) {}
        Person operator*() const { return (*m_list)[m_index]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }

    private:
        const PeopleList* m_list;
        qsizetype m_index;
    };

    PeopleList() = default;
    // The portal's people, or any list built by hand.
    PeopleList(QList<Person> people)
        : m_people(std::move(people)) {}
    explicit PeopleList(PeopleDirectory::Hits hits)
        : m_hits(std::move(hits)) {}

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    // Builds the person; the offline directory's rows become people as personFromDirectoryRow makes them.
    Person operator[](qsizetype index) const;
    Person at(qsizetype index) const { return (*this)[index]; }
    Person front() const { return (*this)[0]; }
    std::int64_t id(qsizetype index) const;
    QList<Person> toList() const;
    void clear();
    // Whether both hold the same people in the same order, without building any of them: a screen
    // asks this on every notification to tell a new result from the one it already shows.
    bool sameRowsAs(const PeopleList& other) const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    QList<Person> m_people;
    PeopleDirectory::Hits m_hits;
};

} // namespace pewmark
