#pragma once

#include "models/attendance.h"

#include <QHash>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <functional>

namespace pewmark {

class AttendanceRecordsModel;

// One row of the records list, painted: the person's photo, name and church, how and when they
// checked in, and a delete button. A delegate over AttendanceRecordsModel, so a list of a whole
// day's records costs the rows on screen, not a widget tree per record.
class AttendanceTile final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;

    // Where the parts of one row go, for painting and for hits on the delete button.
    struct Geometry {
        QRectF frame;
        QRectF photo;
        QRect text;   // the first column: name, church, visiting
        QRect method; // the second column
        QRect time;   // the third column
        QRect deleteButton;
    };

    // The texts one row shows.
    struct Texts {
        QStringList name; // up to two lines, the last cut with an ellipsis
        QString church;
        QString visiting; // empty unless the person came from another church
        QString method;
        QStringList time;
        // For a record the portal refused: "Not recorded" and its reason (up to two lines) in the
        // method column, in red.
        QString refusal;
        QStringList reason;
    };

    explicit AttendanceTile(std::function<void(const AttendanceRecord&)> onDelete, QObject* parent = nullptr);

    // A record still waiting in the local queue can only be deleted from that queue, which is
    // where an offline deletion goes; online it waits for its portal copy.
    static bool canDelete(std::int64_t recordId, bool isOffline) { return !(recordId < 0 && !isOffline); }

    void setCompact(bool compact) { m_isCompact = compact; }
    bool isCompact() const { return m_isCompact; }
    // Off at a door station: no row shows a delete button or answers a click on its place.
    void setDeletionAllowed(bool allowed) { m_isDeletionAllowed = allowed; }
    bool isDeletionAllowed() const { return m_isDeletionAllowed; }

    // Every row has the same height: room for a two-line name, the church and the visiting line.
    int rowHeight() const;
    Geometry geometry(const QRect& row) const;
    Texts texts(const AttendanceRecord& record, const QRect& row,
                const std::optional<QString>& refusal = std::nullopt) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QFont font(int pixelSize, bool bold = false, bool italic = false) const;
    int photoSize() const { return m_isCompact ? 56 : 72; }

    // `text` cut to `width` in `font`, laid out once. The church and method lines start with a colour
    // emoji, whose bitmap the font decodes again every time a line holding it is measured or laid
    // out: that was half the CPU of scrolling through a day. Rows share few such lines (one per
    // church, one per method), so they are kept until there are too many.
    const QStaticText& laidOutLine(const QString& text, const QFont& font, int width) const;

    std::function<void(const AttendanceRecord&)> m_onDelete;
    bool m_isCompact = false;
    bool m_isDeletionAllowed = true;
    mutable QHash<QString, QStaticText> m_lines;
};

} // namespace pewmark
