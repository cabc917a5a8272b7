/*
 * Paints each hit directly and makes the painted button clickable, so rows need no widgets of
 * their own. Painting and mouse handling take the button's place from the same function, so the
 * area that reacts is the area drawn. A row is laid out from both ends: the photo from the left,
 * the button and the optional mark from the right, with the texts in what remains. Changing the
 * enabled state does not repaint; the caller has to update the view.
 */
#include "widgets/people_search_delegate.h"

#include "theme/app_theme.h"
#include "widgets/people_search_model.h"
#include "widgets/person_photo.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace pewmark {

namespace {

constexpr int kRowPaddingX = 4;
constexpr int kRowPaddingY = 6;
constexpr int kGap = 8;
constexpr int kButtonPaddingX = 12;
constexpr int kSeparator = 1;
constexpr int kMarkPaddingX = 8;

// A free function has no tr(), so the translation context is spelled out. Measuring and painting
// both take the text from here, so a longer translation widens the button.
QString checkInText() {
    return QCoreApplication::translate("PeopleSearchDelegate", "Check In");
}

QFont nameFont() {
    return AppTheme::fontOfSize(AppTheme::lightTheme().textStyle(TextRole::bodyMedium).pixelSize, 600);
}

QFont detailFont() {
    return AppTheme::fontOfSize(AppTheme::kCaptionPixelSize);
}

QFont buttonFont() {
    return AppTheme::fontOfSize(AppTheme::kSmallButtonPixelSize, 500);
}

} // namespace

PeopleSearchDelegate::PeopleSearchDelegate(Metrics metrics, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_metrics(metrics) {}

// The tallest of photo, button and two text lines decides: with 30, 26 and 28 pixels the row is 12
// + 30 + 1 = 43. The detail line counts even for a person without one, which keeps the rows equal.
int PeopleSearchDelegate::rowHeight() const {
    const int texts = QFontMetrics(nameFont()).height() + QFontMetrics(detailFont()).height();
    return kRowPaddingY * 2 + std::max({m_metrics.photoSize, m_metrics.buttonHeight, texts}) + kSeparator;
}

// QRect::right() is the last pixel inside, hence the + 1. In a row from x 0 to 299, an 80-pixel
// button starts at 299 - 4 - 80 + 1 = 216 and ends at 295, leaving 4 pixels free. Vertically it is
// centred above the separator.
QRect PeopleSearchDelegate::checkInButtonRect(const QRect& row) const {
    const int width = QFontMetrics(buttonFont()).horizontalAdvance(checkInText()) + 2 * kButtonPaddingX;
    const int contentHeight = row.height() - kSeparator;
    return {row.right() - kRowPaddingX - width + 1, row.top() + (contentHeight - m_metrics.buttonHeight) / 2, width,
            m_metrics.buttonHeight};
}

void PeopleSearchDelegate::setCheckInEnabled(bool enabled) {
    m_checkInEnabled = enabled;
}

QSize PeopleSearchDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

void PeopleSearchDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QRect row = option.rect;
    const int contentHeight = row.height() - kSeparator;
    // The view goes on using this painter for other rows, so the pen, brush, font and render hint
    // set below must be undone by restore().
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRectF photo(row.left() + kRowPaddingX, row.top() + (contentHeight - m_metrics.photoSize) / 2.0,
                       m_metrics.photoSize, m_metrics.photoSize);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage face;
    // Only a row being painted asks for its photo, so a long list fetches faces as they scroll
    // into view.
    const PersonPhoto::Shown shown =
        PersonPhoto::shownFor(index.data(PeopleSearchModel::PhotoUrlRole).toString(), &face);
    PersonPhoto::paintPhoto(*painter, photo, {.size = static_cast<qreal>(m_metrics.photoSize)}, shown, face, dpr);

    const QRect button = checkInButtonRect(row);
    // The texts stop a gap before this edge, which moves left when a mark is drawn.
    int textsRight = button.left();
    const StatusColours green = AppTheme::status(StatusKind::success);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_checkInEnabled ? green.main : QColor(AppTheme::kSuccessDisabled));
    painter->drawRoundedRect(QRectF(button), AppTheme::kSmallButtonRadius, AppTheme::kSmallButtonRadius);
    painter->setFont(buttonFont());
    painter->setPen(Qt::white);
    painter->drawText(button, Qt::AlignCenter, checkInText());

    const QString mark = index.data(PeopleSearchModel::CheckedInRole).toString();
    if (!mark.isEmpty()) {
        // Amber like the scanner's "already checked in": this person is in already.
        const StatusColours amber = AppTheme::status(StatusKind::warning);
        const QFontMetrics markMetrics(buttonFont());
        const int width = markMetrics.horizontalAdvance(mark) + 2 * kMarkPaddingX;
        // The mark takes the button's top and height. With the button at x 216 and a mark 76
        // pixels wide, it starts at 216 - 8 - 76 = 132.
        const QRect pill(button.left() - kGap - width, button.top(), width, button.height());
        painter->setPen(Qt::NoPen);
        painter->setBrush(amber.light);
        painter->drawRoundedRect(QRectF(pill), AppTheme::kSmallButtonRadius, AppTheme::kSmallButtonRadius);
        painter->setFont(buttonFont());
        painter->setPen(amber.dark);
        painter->drawText(pill, Qt::AlignCenter, mark);
        textsRight = pill.left();
    }

    // QRectF::right() is left plus width, so a 30-pixel photo at x 4 ends at 34 and the texts
    // start at 43. With the button at 216 and no mark they get 216 - 8 - 43 = 165 pixels.
    const int textLeft = static_cast<int>(photo.right()) + 1 + kGap;
    const QRect texts(textLeft, row.top() + kRowPaddingY, textsRight - kGap - textLeft,
                      contentHeight - 2 * kRowPaddingY);
    const QString name = index.data(PeopleSearchModel::NameLineRole).toString();
    const QString church = index.data(PeopleSearchModel::ChurchRole).toString();
    const QString matched = index.data(PeopleSearchModel::DetailRole).toString();
    const QString detail = church.isEmpty()    ? matched
                           : matched.isEmpty() ? church
                                               : church + QStringLiteral(" \u00b7 ") + matched;
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics detailMetrics(detailFont());
    // The lines are centred as one block. In a 30-pixel area, a 16-pixel name with a 14-pixel
    // detail starts at the top, while the name alone starts 7 pixels lower.
    const int block = nameMetrics.height() + (detail.isEmpty() ? 0 : detailMetrics.height());
    const int top = texts.top() + (texts.height() - block) / 2;
    painter->setFont(nameFont());
    painter->setPen(QColor(AppTheme::kTextDark));
    painter->drawText(QRect(texts.left(), top, texts.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(name, Qt::ElideRight, texts.width()));
    if (!detail.isEmpty()) {
        painter->setFont(detailFont());
        painter->setPen(QColor(AppTheme::kTextGrey));
        painter->drawText(QRect(texts.left(), top + nameMetrics.height(), texts.width(), detailMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          detailMetrics.elidedText(detail, Qt::ElideRight, texts.width()));
    }

    // QRect::bottom() is the last pixel row, so the line fills exactly the strip that
    // contentHeight leaves out.
    painter->fillRect(QRect(row.left(), row.bottom() - kSeparator + 1, row.width(), kSeparator),
                      QColor(AppTheme::kSoftLineGrey));
    painter->restore();
}

bool PeopleSearchDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onButton =
            mouse->button() == Qt::LeftButton && checkInButtonRect(option.rect).contains(mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress) {
            // A persistent index turns invalid when the model resets, so if new hits arrive
            // between press and release, the release does not check in whoever now sits in that
            // row. A press off the button clears any earlier one.
            m_pressed = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
            return onButton;
        }
        // Like a button: pressed and released on the same one.
        const bool clicked = onButton && m_pressed.isValid() && m_pressed == index;
        // Cleared on every release and before the signal goes out, since its receiver may reset
        // the model. The second press of a double click arrives as MouseButtonDblClick and is not
        // recorded, so its release emits nothing.
        m_pressed = QPersistentModelIndex();
        if (clicked && m_checkInEnabled) {
            Q_EMIT checkInClicked(index);
        }
        // A greyed button still consumes the event; it just emits nothing.
        return onButton;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace pewmark
