#include "platform/widget_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QWidget>

namespace pewmark {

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
        }
    }
    QWidget* focus = QApplication::focusWidget();
    const QJsonObject root{{QStringLiteral("pid"), QCoreApplication::applicationPid()},
                           {QStringLiteral("focus"), focus ? focus->objectName() : QString()},
                           {QStringLiteral("widgets"), widgets}};
    // Written whole and renamed into place, so the reader never sees half a file.
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

} // namespace pewmark
