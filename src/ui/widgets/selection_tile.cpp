/*
 * Turns a plain frame into something that acts like a button. The mouse and key handlers end in
 * the same clicked() signal, while entering and leaving update the hover flag and then call
 * hoverChanged(), where a subclass can redraw itself.
 */
#include "widgets/selection_tile.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace pewmark {

SelectionTile::SelectionTile(QWidget* parent)
    : QFrame(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::PointingHandCursor);
    // Lets the tile take focus by Tab as well as by click; without focus the key handler would not
    // be reached.
    setFocusPolicy(Qt::StrongFocus);
}

void SelectionTile::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    m_hovered = true;
    hoverChanged();
}

void SelectionTile::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    m_hovered = false;
    m_pressed = false;
    hoverChanged();
}

void SelectionTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // Accepting keeps the press from passing on to the parent widget.
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void SelectionTile::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the tile is no click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void SelectionTile::keyPressEvent(QKeyEvent* event) {
    // Repeats are left out so that holding the key down activates the tile once.
    if (!event->isAutoRepeat() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace pewmark
