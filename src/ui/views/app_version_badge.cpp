/*
 * Draws the application's version as a small translucent pill that takes its size from its text.
 * The first show event schedules the reading of the version; when there is one, the widget grows
 * from zero to its size hint and emits versionTextChanged, so that whoever placed it can place it
 * again.
 */
#include "views/app_version_badge.h"

#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace pewmark {

namespace {

QFont badgeFont() {
    QFont f = AppTheme::lightTheme().font(TextRole::labelMedium);
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

constexpr int kPaddingX = 8;
constexpr int kPaddingY = 3;

} // namespace

AppVersionBadge::AppVersionBadge(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("appVersionBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(0, 0);
}

// Measured with the same font that paintEvent() draws with, or the text would not fit. A text 50
// pixels wide and 13 high gives 66 by 19.
QSize AppVersionBadge::sizeHint() const {
    if (!m_versionText) {
        return {0, 0};
    }
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(*m_versionText) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void AppVersionBadge::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_requested) {
        m_requested = true;
        // Read after the first frame, like any platform query; the timer dies with the badge.
        QTimer::singleShot(0, this, &AppVersionBadge::readVersion);
    }
}

void AppVersionBadge::readVersion() {
    if (!isVisible()) {
        return;
    }
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) {
        return; // unknown version: the badge stays hidden
    }
    m_versionText = QStringLiteral("v%1+%2").arg(version).arg(PEWMARK_BUILD_NUMBER);
    // updateGeometry() informs a layout, while resize() serves a badge that no layout manages.
    // Both come before the signal, so a listener already finds the new size.
    updateGeometry();
    resize(sizeHint());
    update();
    Q_EMIT versionTextChanged();
}

void AppVersionBadge::paintEvent(QPaintEvent*) {
    if (!m_versionText) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // A radius of half the height turns the two ends into semicircles.
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(path, QColor(33, 33, 33, 150));
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, *m_versionText);
}

} // namespace pewmark
