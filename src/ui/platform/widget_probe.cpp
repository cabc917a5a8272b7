/*
 * Publishes a running snapshot of the UI as compact JSON when an environment variable names an
 * output path. An application-wide event filter gathers key presses and landing pad paints into
 * two bounded arrays as they happen, while a repeating timer walks the visible named widgets and
 * writes them out with those arrays and the focused widget's name. A write does not clear the
 * arrays, so successive snapshots overlap and a reader must tell new entries from old by their
 * times.
 */
#include "platform/widget_probe.h"

#include "widgets/scan_result_display.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTabBar>
#include <QWidget>

namespace pewmark {

// The application object must already exist: it becomes the parent that deletes the probe. With
// the variable unset or empty there is no timer and no filter.
void WidgetProbe::installFromEnvironment() {
    const QString path = qEnvironmentVariable(kEnvironmentVariable);
    if (!path.isEmpty()) {
        new WidgetProbe(path, qApp);
    }
}

WidgetProbe::WidgetProbe(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path)) {
    connect(&m_timer, &QTimer::timeout, this, &WidgetProbe::write);
    m_timer.start(150);
    qApp->installEventFilter(this);
}

bool WidgetProbe::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the widget handles the event, so the recorded time is just before the
    // drawing, not after it.
    if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("landingPad")) {
        if (auto* display = qobject_cast<ScanResultDisplay*>(watched)) {
            // [painted at, look, the shown outcome's time or 0], wall-clock milliseconds.
            const std::optional<ScanOutcome>& shown = display->shown();
            const qint64 outcomeAt = shown ? static_cast<qint64>(shown->at.millisecondsSinceEpoch()) : 0;
            m_resultPaints.append(
                QJsonArray{QDateTime::currentMSecsSinceEpoch(), display->property("look").toString(), outcomeAt});
            while (m_resultPaints.size() > 400) {
                m_resultPaints.removeFirst();
            }
        }
        return false;
    }
    // A key from the window system arrives at its window first, once per press.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // Keys typed into a line edit that masks its text are left out. With focus on another kind of
    // widget, field is null and the key is recorded.
    if (key->isAutoRepeat() || (field && field->echoMode() != QLineEdit::Normal)) {
        return false;
    }
    QString name = key->text();
    // Enter and Tab carry control characters as text, so they are named before the printable test
    // below would drop them. Shift alone has empty text and is dropped there.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        name = QStringLiteral("Enter");
    } else if (key->key() == Qt::Key_Tab) {
        name = QStringLiteral("Tab");
    } else if (name.isEmpty() || !name.front().isPrint()) {
        return false;
    }
    // This is the event's own timestamp, while the paints use wall-clock time, so the two arrays
    // cannot be compared directly.
    m_keys.append(QJsonArray{static_cast<qint64>(key->timestamp()), name});
    while (m_keys.size() > 200) {
        m_keys.removeFirst();
    }
    return false;
}

void WidgetProbe::write() {
    QJsonArray widgets;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) {
            continue;
        }
        const QList<QWidget*> children = window->findChildren<QWidget*>();
        QList<QWidget*> all{window};
        all.append(children);
        for (QWidget* widget : all) {
            // isVisible() is also false when a parent is hidden, which leaves out widgets on pages
            // not currently shown.
            if (widget->objectName().isEmpty() || !widget->isVisible()) {
                continue;
            }
            const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
            QJsonObject entry{{QStringLiteral("name"), widget->objectName()},
                              {QStringLiteral("x"), topLeft.x()},
                              {QStringLiteral("y"), topLeft.y()},
                              {QStringLiteral("w"), widget->width()},
                              {QStringLiteral("h"), widget->height()}};
            if (auto* field = qobject_cast<QLineEdit*>(widget)) {
                // A masked field gives its placeholder but no text key.
                if (field->echoMode() == QLineEdit::Normal) {
                    entry.insert(QStringLiteral("text"), field->text());
                }
                entry.insert(QStringLiteral("placeholder"), field->placeholderText());
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                entry.insert(QStringLiteral("text"), label->text());
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                entry.insert(QStringLiteral("text"), button->text());
            }
            widgets.append(entry);
            // Each tab of a tab bar is a target of its own, named "<bar>:<tab text>".
            if (auto* bar = qobject_cast<QTabBar*>(widget)) {
                for (int i = 0; i < bar->count(); ++i) {
                    const QRect rect = bar->tabRect(i);
                    // tabRect() is relative to the bar: with the bar at (100, 40) on screen, a tab
                    // at (80, 0) is reported at (180, 40).
                    const QPoint tabTopLeft = bar->mapToGlobal(rect.topLeft());
                    widgets.append(
                        QJsonObject{{QStringLiteral("name"), widget->objectName() + QLatin1Char(':') + bar->tabText(i)},
                                    {QStringLiteral("x"), tabTopLeft.x()},
                                    {QStringLiteral("y"), tabTopLeft.y()},
                                    {QStringLiteral("w"), rect.width()},
                                    {QStringLiteral("h"), rect.height()},
                                    {QStringLiteral("text"), bar->tabText(i)}});
                }
            }
        }
    }
    QWidget* focus = QApplication::focusWidget();
    const QJsonObject root{{QStringLiteral("pid"), QCoreApplication::applicationPid()},
                           {QStringLiteral("focus"), focus ? focus->objectName() : QString()},
                           {QStringLiteral("widgets"), widgets},
                           {QStringLiteral("keys"), m_keys},
                           {QStringLiteral("resultPaints"), m_resultPaints}};
    // Written whole and renamed into place, so the reader never sees half a file.
    QSaveFile file(m_path);
    // If opening or committing fails, the previous file stays as it was and the next timer tick
    // tries again.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

} // namespace pewmark
