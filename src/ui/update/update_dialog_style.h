#pragma once

#include <QColor>
#include <QString>

namespace pewmark {

// Every colour and size of the update dialogs, kept together so the app theme can take them over.
struct UpdateDialogStyle {
    static QColor barrier() { return QColor(0, 0, 0, 110); }
    static QColor surface() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor titleText() { return QColor(0x21, 0x21, 0x21); }
    static QColor bodyText() { return QColor(0x42, 0x42, 0x42); }
    static QColor accent() { return QColor(0x19, 0x76, 0xD2); }
    static QColor accentText() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor track() { return QColor(0xE0, 0xE0, 0xE0); }
    static constexpr int cardWidth = 460;
    static constexpr int cardMargin = 24;
    static constexpr int cornerRadius = 12;
    static constexpr int ringSize = 40;

    static QString cardStyleSheet() {
        return QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }"
                              "QLabel#title { color: %4; font-size: 18px; font-weight: 600; }"
                              "QLabel#content, QLabel#progress { color: %5; }"
                              "QPushButton { padding: 6px 14px; border: none; color: %6; background: transparent; }"
                              "QPushButton:focus { text-decoration: underline; }"
                              "QPushButton[primary=\"true\"] { background: %6; color: %7; border-radius: 6px; }")
            .arg(QStringLiteral("updateCard"), surface().name(), QString::number(cornerRadius), titleText().name(),
                 bodyText().name(), accent().name(), accentText().name());
    }
};

} // namespace pewmark
