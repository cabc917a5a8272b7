#pragma once

#include "store/people_list.h"

#include <QAbstractListModel>
#include <QString>

#include <functional>

#include <optional>
#include <utility>

namespace pewmark {

// The people search's hits as a list model over the state hub's result list. A row's person is
// built only when a view reads that row, so tens of thousands of hits cost their row numbers, not
// a record (or a widget) each.
class PeopleSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // "徐傑 · Daniel Tsui": both names when the person has both (Qt::DisplayRole).
        NameLineRole = Qt::DisplayRole,
        // Why the row matched: the phone, and the card number when the query is in it.
        DetailRole = Qt::UserRole + 1,
        PhotoUrlRole,
        PersonIdRole,
        // The person's church, empty when unknown.
        ChurchRole,
        // "In at 10:03" when the person is already checked in today, else empty.
        CheckedInRole,
    };

    // Tells the "In at" mark of a person id; none: rows carry no mark.
    using MarkOf = std::function<QString(std::int64_t personId)>;

    explicit PeopleSearchModel(QObject* parent = nullptr);

    // Shows `people`, found for `query`. Resets the views only when the hits or the query differ
    // from the ones shown, so a notification about anything else costs nothing.
    void setResults(const PeopleList& people, const QString& query);
    const QString& query() const { return m_query; }
    void setMarkOf(MarkOf markOf) { m_markOf = std::move(markOf); }
    // The marks may have changed (a scan, another door's record): the rows on screen repaint.
    void marksChanged();
    Person person(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QString nameLine(const Person& person);
    static QString detailLine(const Person& person, const QString& query);

private:
    const Person& personAt(int row) const;

    PeopleList m_people;
    QString m_query;
    MarkOf m_markOf;
    // A view reads several roles of one row in a row; the person is built once for them.
    mutable std::optional<std::pair<int, Person>> m_lastRead;
};

} // namespace pewmark
