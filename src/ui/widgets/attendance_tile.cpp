/*
 * Paints one attendance row straight from the model and handles clicks and tooltips on its delete
 * button. geometry() is the one source of positions: painting, hit tests and text cutting all call
 * it, so what is drawn and what can be clicked stay aligned. The font sizes for normal and compact
 * rows are repeated in rowHeight(), texts() and paint() and must be changed together, or lines are
 * cut for one font and drawn in another. Lines that start with an emoji go through laidOutLine(),
 * whose cache is shared by all rows and filled from const methods.
 */
#include "widgets/attendance_tile.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/attendance_format.h"
#include "widgets/attendance_records_model.h"
#include "widgets/elided_label.h"
#include "widgets/person_photo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace pewmark {

namespace {

constexpr int kButtonSide = 36;

int lineSpacing(const QFont& font) {
    return QFontMetrics(font).lineSpacing();
}

// Where drawText with Qt::AlignLeft | Qt::AlignVCenter puts the line in `rect`.
void drawLine(QPainter& painter, const QRect& rect, const QStaticText& line) {
    const qreal height = QFontMetricsF(painter.font()).height();
    painter.drawStaticText(QPointF(rect.left(), rect.top() + (rect.height() - height) / 2.0), line);
}

constexpr qsizetype kMostLaidOutLines = 512;

// Null when the index belongs to another kind of model, a proxy over the records included; paint()
// then draws nothing.
const AttendanceRecordsModel* recordsModel(const QModelIndex& index) {
    return qobject_cast<const AttendanceRecordsModel*>(index.model());
}

} // namespace

AttendanceTile::AttendanceTile(std::function<void(const AttendanceRecord&)> onDelete, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_onDelete(std::move(onDelete)) {}

// Starts from the application font, so the family follows it, and sizes in pixels, the unit
// geometry() works in.
QFont AttendanceTile::font(int pixelSize, bool bold, bool italic) const {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Reserves the second name line and the visiting line even when a record lacks them, so the height
// does not depend on the record. The final 4 px are the two 2 px gaps paint() leaves around the
// church line. The photo sets a floor: 72 + 8 + 16 = 96 px normally, 56 + 4 + 8 = 68 px in compact
// mode.
int AttendanceTile::rowHeight() const {
    const bool compact = m_isCompact;
    const int vertical = compact ? 2 : 4;
    const int padding = compact ? 4 : 8;
    const int text = 2 * lineSpacing(font(compact ? 14 : 18, true)) + lineSpacing(font(compact ? 10 : 12)) +
                     lineSpacing(font(compact ? 9 : 11, false, true)) + 4;
    return 2 * vertical + 2 * padding + std::max(photoSize(), text);
}

// For a normal row of 800 by 96 at the origin, the content runs from x 16 to 787 and the button
// starts at 752. The columns then lie between 104 and 740: 636 px, shared as 159, 159 and 318.
AttendanceTile::Geometry AttendanceTile::geometry(const QRect& row) const {
    const bool compact = m_isCompact;
    const int vertical = compact ? 2 : 4;
    Geometry g;
    g.frame = QRectF(row).adjusted(8, vertical, -8, -vertical);
    const QRect content = g.frame.toRect().adjusted(8, compact ? 4 : 8, -4, compact ? -4 : -8);
    const int photo = photoSize();
    g.photo = QRectF(content.left(), content.center().y() - photo / 2.0 + 0.5, photo, photo);
    // QRect::right() is the last pixel inside the rect, so the + 1 makes the button end exactly on
    // the content's edge.
    g.deleteButton =
        QRect(content.right() - kButtonSide + 1, content.center().y() - kButtonSide / 2 + 1, kButtonSide, kButtonSide);
    // Photo, 16 px, then the three columns sharing 1 : 1 : 2 of what is left, 12 px, the button.
    const int left = content.left() + photo + 16;
    const int right = g.deleteButton.left() - 12;
    // In a row too narrow for the photo and button the columns shrink to zero width instead of
    // going negative. What the division by 4 drops goes to the time column, which takes the rest.
    const int share = std::max(0, right - left) / 4;
    g.text = QRect(left, content.top(), share, content.height());
    g.method = QRect(left + share, content.top(), share, content.height());
    g.time = QRect(left + 2 * share, content.top(), std::max(0, right - left - 2 * share), content.height());
    return g;
}

// Cuts the texts to the columns of `row`, so they hold only for that width and the current compact
// setting. paint() draws the church and method lines from the cached layouts rather than from the
// strings returned here; both ask with the same font and width, so they share one cache entry.
AttendanceTile::Texts AttendanceTile::texts(const AttendanceRecord& record, const QRect& row,
                                            const std::optional<QString>& refusal) const {
    const bool compact = m_isCompact;
    const Geometry g = geometry(row);
    Texts t;
    // The column can be 0 px wide, so at least 1 px is passed on.
    t.name = ElidedLabel::elidedLines(AttendanceFormat::displayName(record.people()), font(compact ? 14 : 18, true),
                                      std::max(1, g.text.width()), 2);
    t.church = laidOutLine(QStringLiteral("⛪ %1").arg(AttendanceFormat::homeCongregation(record)),
                           font(compact ? 10 : 12), g.text.width())
                   .text();
    // The church line above names the person's own church; this one names the church whose service
    // was attended.
    if (record.isVisitingCongregation()) {
        t.visiting = QFontMetrics(font(compact ? 9 : 11, false, true))
                         .elidedText(tr("visiting · %1").arg(record.service().congregation().congregationName()),
                                     Qt::ElideRight, g.text.width());
    }
    t.method = laidOutLine(AttendanceFormat::formatCheckInMethod(record.checkInMethod()), font(compact ? 11 : 13),
                           g.method.width())
                   .text();
    t.time = ElidedLabel::elidedLines(AttendanceFormat::formatTime(record.time()), font(compact ? 11 : 13),
                                      std::max(1, g.time.width()), 2);
    if (refusal) {
        t.refusal = tr("Not recorded");
        t.reason = ElidedLabel::elidedLines(*refusal, font(compact ? 10 : 12), std::max(1, g.method.width()), 2);
    }
    return t;
}

// Font, width and text together make the key, so resizing the list adds new entries rather than
// reusing lines cut for another width. Use the returned reference before the next call: that call
// may clear the hash or make it grow, and either can leave the reference dangling.
const QStaticText& AttendanceTile::laidOutLine(const QString& text, const QFont& font, int width) const {
    const QString key = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + text;
    if (const auto found = m_lines.constFind(key); found != m_lines.cend()) {
        return *found;
    }
    // Everything is dropped at once when the limit is reached, before the insertion, so the cache
    // holds at most 512 lines.
    if (m_lines.size() >= kMostLaidOutLines) {
        m_lines.clear();
    }
    QStaticText line(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    // QStaticText guesses the format by default; plain text keeps a name with angle brackets from
    // being read as markup.
    line.setTextFormat(Qt::PlainText);
    // The layout is prepared for this font and no scaling. The painter must have the same font set
    // when it draws the line, or Qt lays it out again and the saving is lost.
    line.prepare(QTransform(), font);
    return *m_lines.insert(key, line);
}

// setCompact() only stores its flag and emits nothing, so a view learns the new height when it
// next asks here.
QSize AttendanceTile::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

// Paints from back to front: the red refusal ground, the green highlight, the photo, the three
// text columns, then the button. A refused record that is also highlighted gets the green over the
// red.
void AttendanceTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const AttendanceRecordsModel* model = recordsModel(index);
    if (!model || index.row() >= model->rowCount()) {
        return;
    }
    const AttendanceRecord& record = model->record(index.row());
    const bool compact = m_isCompact;
    const Geometry g = geometry(option.rect);
    const std::optional<QString> refusal = model->refusalOf(record.id());
    const Texts t = texts(record, option.rect, refusal);
    // Pens, brushes and fonts change throughout, and the painter is shared with the view's other
    // rows, so each return from here on needs its own restore().
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const StatusColours red = AppTheme::status(StatusKind::error);
    if (refusal) {
        // The portal refused it: the row says so in red, so nobody takes it for a check-in.
        painter->setPen(QPen(red.main, 1.5));
        painter->setBrush(red.light);
        // The inset is half the 1.5 px pen, which keeps the whole stroke inside the frame.
        painter->drawRoundedRect(g.frame.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }

    // The highlight of the newest record fades in and out.
    if (model->highlightedId() == record.id() && model->highlightLevel() > 0) {
        const StatusColours green = AppTheme::status(StatusKind::success);
        QColor fill = green.light;
        // The fill has half the border's opacity: at level 0.5 the fill is at 0.25 and the border
        // at 0.5.
        fill.setAlphaF(0.5 * model->highlightLevel());
        QColor border = green.main;
        border.setAlphaF(model->highlightLevel());
        painter->setPen(QPen(border, 1.5));
        painter->setBrush(fill);
        painter->drawRoundedRect(g.frame.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }

    QImage image;
    const QString url = record.people().photoUrl().value_or(QString());
    PersonPhoto::paintPhoto(*painter, g.photo,
                            {.size = static_cast<qreal>(photoSize()),
                             .backgroundColor = QColor(AppTheme::kLightIndigo),
                             .iconColor = QColor(AppTheme::kBrandIndigo)},
                            PersonPhoto::shownFor(url, &image), image, painter->device()->devicePixelRatioF());

    const QColor grey(AppTheme::kTextGrey);
    int y = g.text.top();
    const QFont nameFont = font(compact ? 14 : 18, true);
    const int nameLines = static_cast<int>(t.name.size());
    const QFont churchFont = font(compact ? 10 : 12);
    const QFont visitingFont = font(compact ? 9 : 11, false, true);
    // The first column is centred as a block beside the photo.
    const int blockHeight = nameLines * lineSpacing(nameFont) + 2 + lineSpacing(churchFont) +
                            (t.visiting.isEmpty() ? 0 : 2 + lineSpacing(visitingFont));
    y = g.text.top() + std::max(0, (g.text.height() - blockHeight) / 2);
    painter->setFont(nameFont);
    painter->setPen(QColor(AppTheme::kTextDark));
    for (const QString& line : t.name) {
        painter->drawText(QRect(g.text.left(), y, g.text.width(), lineSpacing(nameFont)),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineSpacing(nameFont);
    }
    y += 2;
    painter->setFont(churchFont);
    painter->setPen(grey);
    drawLine(*painter, QRect(g.text.left(), y, g.text.width(), lineSpacing(churchFont)),
             laidOutLine(QStringLiteral("⛪ %1").arg(AttendanceFormat::homeCongregation(record)), churchFont,
                         g.text.width()));
    y += lineSpacing(churchFont) + 2;
    if (!t.visiting.isEmpty()) {
        painter->setFont(visitingFont);
        painter->drawText(QRect(g.text.left(), y, g.text.width(), lineSpacing(visitingFont)),
                          Qt::AlignLeft | Qt::AlignVCenter, t.visiting);
    }

    const QFont columnFont = font(compact ? 11 : 13);
    painter->setFont(columnFont);
    // A refusal takes the place of the check-in method, with its heading and reason lines centred
    // as one block.
    if (refusal) {
        const QFont headFont = font(compact ? 11 : 13, true);
        const QFont reasonFont = font(compact ? 10 : 12);
        const int height = lineSpacing(headFont) + static_cast<int>(t.reason.size()) * lineSpacing(reasonFont);
        int top = g.method.top() + std::max(0, (g.method.height() - height) / 2);
        painter->setPen(red.main);
        painter->setFont(headFont);
        painter->drawText(QRect(g.method.left(), top, g.method.width(), lineSpacing(headFont)),
                          Qt::AlignLeft | Qt::AlignVCenter, t.refusal);
        top += lineSpacing(headFont);
        painter->setPen(red.dark);
        painter->setFont(reasonFont);
        for (const QString& line : t.reason) {
            painter->drawText(QRect(g.method.left(), top, g.method.width(), lineSpacing(reasonFont)),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            top += lineSpacing(reasonFont);
        }
        // The time column is drawn next with whatever is set on the painter, so the red and the
        // reason font must be undone.
        painter->setFont(columnFont);
        painter->setPen(grey);
    } else {
        drawLine(
            *painter, g.method,
            laidOutLine(AttendanceFormat::formatCheckInMethod(record.checkInMethod()), columnFont, g.method.width()));
    }
    // The time's lines are joined so that drawText() centres them vertically as one block.
    painter->drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter, t.time.join(QLatin1Char('\n')));

    if (!m_isDeletionAllowed) {
        painter->restore();
        return;
    }
    // Record -4 gets a grey bin while online and a red one offline; record 12 gets a red one
    // either way.
    const bool active = canDelete(record.id(), model->isOffline());
    const int iconSide = compact ? 20 : 24;
    const QPixmap bin = MaterialIcons::pixmap(compact ? QStringLiteral("delete_outline") : QStringLiteral("delete"),
                                              active ? QColor(AppTheme::kErrorRed) : QColor(AppTheme::kHintGrey),
                                              iconSide, painter->device()->devicePixelRatioF());
    // State_MouseOver is set for the whole row, so the cursor's own position narrows it to the
    // button. A greyed button shows no hover.
    const bool hovered = active && (option.state & QStyle::State_MouseOver) && option.widget &&
                         g.deleteButton.contains(option.widget->mapFromGlobal(QCursor::pos()));
    if (hovered) {
        QColor wash(AppTheme::kErrorRed);
        wash.setAlphaF(0.08);
        painter->setPen(Qt::NoPen);
        painter->setBrush(wash);
        painter->drawEllipse(g.deleteButton);
    }
    // The centre of an even-sided rect rounds down, hence the + 1: a button from 752 to 787 has
    // centre 769, so a 24 px icon covers 758 to 781, with 6 px free on both sides.
    painter->drawPixmap(g.deleteButton.center().x() - iconSide / 2 + 1, g.deleteButton.center().y() - iconSide / 2 + 1,
                        bin);
    painter->restore();
}

// Returning true tells the view that the event is dealt with. That goes for the press as well as
// the release, and for a greyed button too, so a click there is not passed on as a click on the
// row. Only the release deletes.
bool AttendanceTile::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    const auto* records = qobject_cast<const AttendanceRecordsModel*>(model);
    if (!records || !index.isValid() || index.row() >= records->rowCount()) {
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!m_isDeletionAllowed || mouse->button() != Qt::LeftButton ||
        !geometry(option.rect).deleteButton.contains(mouse->position().toPoint())) {
        return false;
    }
    const AttendanceRecord& record = records->record(index.row());
    if (event->type() == QEvent::MouseButtonRelease && canDelete(record.id(), records->isOffline()) && m_onDelete) {
        // A copy: the dialog the callback opens outlives this row if the list changes meanwhile.
        const AttendanceRecord shown = record;
        m_onDelete(shown);
    }
    return true;
}

bool AttendanceTile::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (m_isDeletionAllowed && event->type() == QEvent::ToolTip &&
        geometry(option.rect).deleteButton.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("Delete"), view);
        return true;
    }
    // Elsewhere in the row the base class shows the model's tooltip, which is the full refusal
    // reason if there is one.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace pewmark
