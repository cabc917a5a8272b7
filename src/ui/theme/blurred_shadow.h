#pragma once

#include <QColor>
#include <QPixmap>

namespace pewmark {

// The shadow of `shape`'s alpha in `colour` (its alpha ignored: apply it as opacity when drawing),
// blurred by `blurRadius` logical pixels with Qt's own blur, at `shape`'s device pixel ratio; it
// reaches shadowMargin() further out than `shape` on every side. Made once and kept, it spares the
// blur that Qt's drop shadow effect runs again at every repaint of anything inside its widget.
QPixmap blurredShadow(QPixmap shape, const QColor& colour, qreal blurRadius);
qreal shadowMargin(qreal blurRadius, qreal dpr);

} // namespace pewmark
