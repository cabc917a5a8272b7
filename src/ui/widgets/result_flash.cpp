/*
 * Washes the parent widget in the colour of a new outcome and fades it out. follow() picks the
 * colour and restarts the fade; each animation step updates m_level and repaints, and the end of
 * the fade hides the widget. It sits outside any layout, so an event filter on the parent keeps it
 * the parent's size.
 */
#include "widgets/result_flash.h"

#include "theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace pewmark {

ResultFlash::ResultFlash(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("resultFlash"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kDurationMs);
    m_fade->setStartValue(0.45);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& level) {
        m_level = level.toReal();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        m_level = 0;
        hide();
    });
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void ResultFlash::follow(const std::optional<ScanOutcome>& outcome) {
    // Taken before the switch is looked at, so an outcome that arrives while flashing is off
    // counts as seen and does not flash later when it is turned on.
    if (!m_newOutcome.take(outcome)) {
        return;
    }
    if (!m_on) {
        return;
    }
    m_colour = AppTheme::status(outcome->kind == ScanOutcome::Kind::recorded          ? StatusKind::success
                                : outcome->kind == ScanOutcome::Kind::alreadyRecorded ? StatusKind::warning
                                                                                      : StatusKind::error)
                   .main;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // start() does nothing on a running animation, so a second outcome in mid-fade needs the stop
    // to begin again at 0.45.
    m_fade->stop();
    m_fade->start();
}

void ResultFlash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor wash = m_colour;
    wash.setAlphaF(static_cast<float>(m_level));
    painter.fillRect(rect(), wash);
}

bool ResultFlash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pewmark
