#pragma once

#include <QString>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace pewmark {

// The shape the scanner and record tabs share: a scrolling column of controls and the records
// panel. Wide, the two stand side by side (the controls take two fifths of the room); narrow, the
// panel follows the controls in the column and takes three fifths of the window's height.
class ControlsPanelLayout {
public:
    // Lays out `host`; the scroll area around the controls gets the object name `controlsName`.
    ControlsPanelLayout(QWidget* host, const QString& controlsName);
    ControlsPanelLayout(const ControlsPanelLayout&) = delete;
    ControlsPanelLayout& operator=(const ControlsPanelLayout&) = delete;

    // The parent of the controls, which addControl appends in order.
    QWidget* column() const { return m_columnWidget; }
    void addControl(QWidget* control);
    // Ends the column and places the panel (a child of host); once, after the last control.
    void setPanel(QWidget* panel);

    // Takes the wide shape from `wideWidth` on and sizes both parts; returns whether it is wide.
    bool apply(int width, int windowHeight, int wideWidth);

private:
    QHBoxLayout* m_root;
    QScrollArea* m_controlsScroll;
    QWidget* m_columnWidget;
    QVBoxLayout* m_column;
    QWidget* m_panelGap = nullptr;
    QWidget* m_panel = nullptr;
    bool m_isWide = false;
    bool m_isBuilt = false;
};

} // namespace pewmark
