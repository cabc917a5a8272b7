#include "views/app_version_badge_overlay.h"

#include "views/app_version_badge.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace pewmark {

namespace {

bool takesBadge(const QWidget* widget) {
    if (!widget->isWindow()) {
        return false;
    }
    // Main windows only: over a dialog's corner it covered the dialog's own buttons and text.
    return widget->windowType() == Qt::Window;
}

} // namespace

AppVersionBadgeOverlay::AppVersionBadgeOverlay(QObject* parent)
    : QObject(parent) {
    qApp->installEventFilter(this);
    // Windows already on screen sent their Show event before the filter was installed.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && takesBadge(window)) {
            attach(window);
        }
    }
}

AppVersionBadgeOverlay::~AppVersionBadgeOverlay() {
    // qApp is null once the application object has been destroyed.
    if (qApp) {
        qApp->removeEventFilter(this);
    }
}

AppVersionBadge* AppVersionBadgeOverlay::badgeOf(const QWidget* window) {
    return window->findChild<AppVersionBadge*>(QStringLiteral("appVersionBadge"), Qt::FindDirectChildrenOnly);
}

bool AppVersionBadgeOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) &&
        widget->objectName() == QLatin1String(kSlotName)) {
        // The slot moved with its layout: the badge follows.
        if (AppVersionBadge* badge = badgeOf(widget->window())) {
            place(widget->window(), badge);
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::Show:
        if (takesBadge(widget)) {
            attach(widget);
        }
        break;
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::ChildAdded:
        // A window's own children come and go (views are swapped on sign-in); keep the badge on top.
        if (takesBadge(widget)) {
            if (AppVersionBadge* badge = badgeOf(widget)) {
                place(widget, badge);
            }
        }
        break;
    default:
        break;
    }
    return false;
}

void AppVersionBadgeOverlay::attach(QWidget* window) {
    AppVersionBadge* badge = badgeOf(window);
    if (!badge) {
        badge = new AppVersionBadge(window);
        // The badge has no size until its version is read, so its first placement has to be
        // repeated then.
        connect(badge, &AppVersionBadge::versionTextChanged, this, [window, badge] { place(window, badge); });
        badge->show();
    }
    place(window, badge);
}

QWidget* AppVersionBadgeOverlay::slotOf(const QWidget* window) {
    QWidget* slot = window->findChild<QWidget*>(QString::fromLatin1(kSlotName));
    // isVisibleTo() does not require the window itself to be on screen yet, only that the slot
    // would appear with it.
    return slot && slot->isVisibleTo(const_cast<QWidget*>(window)) ? slot : nullptr;
}

void AppVersionBadgeOverlay::place(QWidget* window, AppVersionBadge* badge) {
    const QSize size = badge->sizeHint();
    if (QWidget* slot = slotOf(window)) {
        // Setting the size only when it differs ends the cycle: a changed slot causes layout and
        // resize events, which lead back here through the filter.
        if (slot->minimumWidth() != size.width() || slot->minimumHeight() != size.height()) {
            slot->setFixedSize(size);
        }
        const QPoint at = slot->mapTo(window, QPoint(0, 0));
        badge->setGeometry(at.x(), at.y() + (slot->height() - size.height()) / 2, size.width(), size.height());
    } else {
        badge->setGeometry(window->width() - kRightMargin - size.width(), kTopMargin, size.width(), size.height());
    }
    badge->raise();
}

} // namespace pewmark
