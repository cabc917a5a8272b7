/*
 * Keeps the shown records beside a parallel list of row keys and turns changes to the listing into
 * narrow row signals, so a view need not rebuild itself. setRecords() compares whole lists by key,
 * while insertRecord() and replaceRecord() place single records by time and hand over to each
 * other when an id is already listed or a time has changed. Both lists must change together,
 * inside the same begin and end calls where rows come or go, since a row found in one is used to
 * index the other. The highlight and the refusals are held by record id, not by row, so they
 * survive rows moving.
 */
#include "widgets/attendance_records_model.h"

#include "widgets/attendance_format.h"

#include <utility>

namespace pewmark {

namespace {

AttendanceRecordsModel::RowKey rowKey(const AttendanceRecord& record) {
    return {record.id(), record.time().millisecondsSinceEpoch()};
}

} // namespace

AttendanceRecordsModel::AttendanceRecordsModel(QObject* parent)
    : QAbstractListModel(parent) {}

int AttendanceRecordsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

QVariant AttendanceRecordsModel::data(const QModelIndex& index, int role) const {
    // An index can outlive its row, so one past the end gives an empty value instead of reaching
    // into the list.
    if (!index.isValid() || index.row() >= m_records.size()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const AttendanceRecord& record = m_records.at(index.row());
        const QString name = AttendanceFormat::displayName(record.people());
        const std::optional<QString> refusal = refusalOf(record.id());
        return refusal ? tr("%1 \u2013 Not recorded: %2").arg(name, *refusal) : name;
    }
    if (role == Qt::ToolTipRole) {
        // The whole reason, which the row itself may have to cut.
        if (const std::optional<QString> refusal = refusalOf(m_records.at(index.row()).id())) {
            return *refusal;
        }
    }
    return {};
}

std::optional<int> AttendanceRecordsModel::rowOf(std::int64_t id) const {
    for (qsizetype row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).id() == id) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

// Matches keys from the top, then from the bottom, and signals only the middle. A next page that
// grows 50 rows to 80 gives prefix 50 and suffix 0, so rows 50 to 79 are inserted and the rows
// above keep their place.
void AttendanceRecordsModel::setRecords(const QList<AttendanceRecord>& records) {
    QList<RowKey> keys;
    keys.reserve(records.size());
    for (const AttendanceRecord& record : records) {
        keys << rowKey(record);
    }
    const qsizetype oldCount = m_keys.size();
    const qsizetype newCount = keys.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_keys.at(prefix) == keys.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // The suffix may only use rows the prefix left over. For old A and new A A the prefix takes
    // the one old row; matching it again from below would make oldMiddle -1.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           m_keys.at(oldCount - 1 - suffix) == keys.at(newCount - 1 - suffix)) {
        ++suffix;
    }
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    if (oldMiddle == 0 && newMiddle == 0) {
        m_records = records;
        return;
    }
    // Both sides need more than one row for a reset: a one-row list that turns into five goes
    // through a removal and an insertion, and a first fill from empty is a plain insertion.
    if (prefix == 0 && suffix == 0 && oldMiddle > 1 && newMiddle > 1) {
        // Another listing altogether (another day, a search): nothing to keep.
        beginResetModel();
        m_records = records;
        m_keys = std::move(keys);
        endResetModel();
        return;
    }
    if (oldMiddle == newMiddle) {
        m_records = records;
        m_keys = std::move(keys);
        Q_EMIT dataChanged(index(static_cast<int>(prefix)), index(static_cast<int>(prefix + oldMiddle - 1)));
        return;
    }
    // Removal comes first, so the row count is right at each signal. With 5 old rows, 6 new ones
    // and 2 kept at either end, row 2 goes (4 left), then rows 2 and 3 come in (6).
    if (oldMiddle > 0) {
        beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(prefix + oldMiddle - 1));
        m_records.remove(prefix, oldMiddle);
        m_keys.remove(prefix, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(prefix + newMiddle - 1));
        // The whole list is assigned, yet the count grows by exactly newMiddle, as announced.
        m_records = records;
        m_keys = std::move(keys);
        endInsertRows();
    } else {
        m_records = records;
        m_keys = std::move(keys);
    }
}

// Finds the first row that is older, or equally old with a negative id. With times 300, 200 (id
// 5), 200 (id -1) and 100, a new record at 200 gets row 2; one older than all of them goes to the
// end.
int AttendanceRecordsModel::placeFor(const AttendanceRecord& record) const {
    const std::int64_t ms = record.time().millisecondsSinceEpoch();
    for (qsizetype row = 0; row < m_keys.size(); ++row) {
        const std::int64_t other = m_keys.at(row).second;
        if (other < ms || (other == ms && m_keys.at(row).first < 0)) {
            return static_cast<int>(row);
        }
    }
    return static_cast<int>(m_keys.size());
}

void AttendanceRecordsModel::insertRecord(const AttendanceRecord& record) {
    if (rowOf(record.id())) {
        replaceRecord(record.id(), record);
        return;
    }
    const int row = placeFor(record);
    beginInsertRows({}, row, row);
    m_records.insert(row, record);
    m_keys.insert(row, rowKey(record));
    endInsertRows();
}

void AttendanceRecordsModel::replaceRecord(std::int64_t id, const AttendanceRecord& record) {
    const std::optional<int> row = rowOf(id);
    if (!row) {
        return;
    }
    // If placeholder -3 becomes 41 while 41 is listed, row -3 is removed and 41 is updated. The
    // nested call has equal ids, so it cannot come back into this branch.
    if (id != record.id() && rowOf(record.id())) {
        // Listed already (another door's read got there first): one row of it is enough.
        removeRow(*row);
        replaceRecord(record.id(), record);
        return;
    }
    // Only the time decides the position, so a new id alone keeps the row: {-3, 1000} becomes {41,
    // 1000} in place.
    if (m_keys.at(*row).second == rowKey(record).second) {
        m_records.replace(*row, record);
        m_keys.replace(*row, rowKey(record));
        Q_EMIT dataChanged(index(*row), index(*row));
        return;
    }
    // Another time: it moves to where that time goes.
    removeRow(*row);
    insertRecord(record);
}

void AttendanceRecordsModel::removeRecord(std::int64_t id) {
    if (const std::optional<int> row = rowOf(id)) {
        removeRow(*row);
    }
}

void AttendanceRecordsModel::removeRow(int row) {
    beginRemoveRows({}, row, row);
    m_records.removeAt(row);
    m_keys.removeAt(row);
    endRemoveRows();
}

void AttendanceRecordsModel::setHighlight(std::optional<std::int64_t> id, qreal level) {
    // qFuzzyCompare is unreliable near zero, where a fade starts or ends, so both levels are
    // shifted by 1.
    if (id == m_highlightedId && qFuzzyCompare(level + 1, m_highlightLevel + 1)) {
        return;
    }
    // Moving the highlight repaints the row that lost it and the one that got it; a fade step on
    // the same record repaints one row. An id not listed yet is kept and takes effect once its row
    // is inserted.
    const std::optional<std::int64_t> before = m_highlightedId;
    m_highlightedId = id;
    m_highlightLevel = id ? level : 0;
    if (before != id) {
        rowChanged(before);
    }
    rowChanged(id);
}

void AttendanceRecordsModel::setOffline(bool offline) {
    if (offline == m_isOffline) {
        return;
    }
    m_isOffline = offline;
    // Only a queued record's delete button depends on it.
    for (qsizetype row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).id() < 0) {
            Q_EMIT dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
        }
    }
}

void AttendanceRecordsModel::setRefusals(const QHash<std::int64_t, QString>& refusals) {
    if (refusals == m_refusals) {
        return;
    }
    // The new reasons are in place before any signal, since a view repainting in response reads
    // them through refusalOf(). Going from {-1: A, -2: B} to {-2: C, -3: D}, the first loop
    // signals -1 and -2, the second -3.
    const QHash<std::int64_t, QString> before = std::exchange(m_refusals, refusals);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (m_refusals.value(it.key()) != it.value()) {
            rowChanged(it.key());
        }
    }
    for (auto it = m_refusals.cbegin(); it != m_refusals.cend(); ++it) {
        if (!before.contains(it.key())) {
            rowChanged(it.key());
        }
    }
}

// A refusal with an empty reason still counts as one; only a missing id gives nullopt.
std::optional<QString> AttendanceRecordsModel::refusalOf(std::int64_t id) const {
    const auto found = m_refusals.constFind(id);
    return found == m_refusals.cend() ? std::nullopt : std::optional<QString>(*found);
}

void AttendanceRecordsModel::rowChanged(std::optional<std::int64_t> id) {
    if (!id) {
        return;
    }
    if (const std::optional<int> row = rowOf(*id)) {
        Q_EMIT dataChanged(index(*row), index(*row));
    }
}

} // namespace pewmark
