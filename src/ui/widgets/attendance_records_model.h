#pragma once

#include "models/attendance.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace pewmark {

// The records list as a model of the listing slice: row changes are applied as the slice tells
// them (a scan inserts its row, a sync swap changes its one row, a deletion removes it, a next page
// or another door's scans put their rows in), and only a replaced listing (another day or search, a
// new first page) is taken whole. Rows are newest first. Also carries the two things every row
// draws from besides its record: the highlighted row (fading in and out) and whether the app is
// offline.
class AttendanceRecordsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AttendanceRecordsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display name for Qt::DisplayRole (and for accessibility); rows are painted from record().
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const AttendanceRecord& record(int row) const { return m_records.at(row); }
    // The row showing record `id`, if any.
    std::optional<int> rowOf(std::int64_t id) const;

    // Takes the list to show. Rows at the top and bottom that show the same record ("{id}_{ms}") as
    // before are left alone; what lies between is changed in place when it has the same number of
    // rows, else removed and inserted.
    void setRecords(const QList<AttendanceRecord>& records);

    // Puts `record` in by its time (before the rows of the same time that are placeholders, as the
    // listing merges them), or changes its row when it is shown already.
    void insertRecord(const AttendanceRecord& record);
    // The row of record `id` now shows `record` (a placeholder becoming the portal's record); none
    // when `id` is not shown. When `record` is shown already, the old row goes.
    void replaceRecord(std::int64_t id, const AttendanceRecord& record);
    void removeRecord(std::int64_t id);

    // The row of record `id` is highlighted at `level` (0 none .. 1 full).
    void setHighlight(std::optional<std::int64_t> id, qreal level);
    std::optional<std::int64_t> highlightedId() const { return m_highlightedId; }
    qreal highlightLevel() const { return m_highlightLevel; }

    void setOffline(bool offline);
    bool isOffline() const { return m_isOffline; }

    // Records the portal refused for good (placeholders whose queue rows failed), with its reason;
    // their rows show "Not recorded". Only rows whose refusal changed are redrawn.
    void setRefusals(const QHash<std::int64_t, QString>& refusals);
    std::optional<QString> refusalOf(std::int64_t id) const;

    // A row stays the same row while its record's id and time do; the sync swap changes the id.
    using RowKey = std::pair<std::int64_t, std::int64_t>;

private:
    void rowChanged(std::optional<std::int64_t> id);
    void removeRow(int row);
    // Where a record of `time` goes.
    int placeFor(const AttendanceRecord& record) const;

    QList<AttendanceRecord> m_records;
    QList<RowKey> m_keys;
    std::optional<std::int64_t> m_highlightedId;
    qreal m_highlightLevel = 0;
    bool m_isOffline = false;
    QHash<std::int64_t, QString> m_refusals;
};

} // namespace pewmark
