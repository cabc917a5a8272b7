#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace pewmark {

// A soft glow around a widget, drawn by a widget of its own just beneath the target and masked to
// the ring around it, rather than as the target's graphics effect. Changing the glow's colour then
// repaints the ring and never the target, and nothing repainted inside the target redraws the glow;
// the blurred shadow is made once per size and colour (its alpha is applied as opacity). It follows
// the target's place, parent and visibility, and goes with it.
class GlowRing : public QWidget {
    Q_OBJECT
public:
    GlowRing(QWidget* target, qreal blurRadius);

    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }
    // The target's shape may have changed (a new look): the shadow is made again.
    void invalidate();
    // How often a shadow has been blurred, for the tests.
    int shadowsMade() const { return m_shadowsMade; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    int margin() const;

    QPointer<QWidget> m_target;
    qreal m_blurRadius;
    QColor m_colour = Qt::transparent;
    QPixmap m_shadow;
    QRgb m_shadowRgb = 0;
    int m_shadowsMade = 0;
};

} // namespace pewmark
