/*
 * Moves one panel between two layouts as the width changes: beside the scrolling controls when
 * wide, inside their column when narrow. Controls are appended first, then the panel is set, and
 * after that apply can be called with the current sizes. apply uses the panel and its gap widget
 * without checking them, so setPanel must have run before it. Widgets change place only when the
 * shape flips, while the sizes are set on each call.
 */
#include "widgets/controls_panel_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace pewmark {

namespace {

// apply subtracts these same values, so the two fixed widths it sets fill the row exactly.
constexpr int kMargin = 12;
constexpr int kColumnGap = 16;

} // namespace

ControlsPanelLayout::ControlsPanelLayout(QWidget* host, const QString& controlsName)
    : m_root(new QHBoxLayout(host))
    , m_controlsScroll(new QScrollArea(host)) {
    m_root->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_root->setSpacing(kColumnGap);
    m_controlsScroll->setObjectName(controlsName);
    m_controlsScroll->setWidgetResizable(true);
    m_controlsScroll->setFrameShape(QFrame::NoFrame);
    m_controlsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_columnWidget = new QWidget(m_controlsScroll);
    m_column = new QVBoxLayout(m_columnWidget);
    // Room for the cards' shadows and the scanner pad's glow.
    m_column->setContentsMargins(4, 4, 4, 4);
    m_column->setSpacing(8);
    m_controlsScroll->setWidget(m_columnWidget);
    m_root->addWidget(m_controlsScroll);
}

void ControlsPanelLayout::addControl(QWidget* control) {
    m_column->addWidget(control);
}

void ControlsPanelLayout::setPanel(QWidget* panel) {
    m_panelGap = new QWidget(m_columnWidget);
    m_panelGap->setFixedHeight(4); // with the column's 8 px: 12 px above the panel
    m_column->addWidget(m_panelGap);
    // Takes the spare height so the controls stay at the top; a control added after this would
    // land below it.
    m_column->addStretch(1);
    m_panel = panel;
    m_root->addWidget(m_panel);
}

bool ControlsPanelLayout::apply(int width, int windowHeight, int wideWidth) {
    const bool wide = width >= wideWidth;
    // m_isWide starts out false, so without m_isBuilt a first narrow call would look unchanged and
    // leave the panel in the row.
    if (!m_isBuilt || wide != m_isWide) {
        m_isBuilt = true;
        m_isWide = wide;
        if (wide) {
            m_column->removeWidget(m_panel);
            m_root->addWidget(m_panel);
            // Releases the fixed height that the narrow shape sets.
            m_panel->setMinimumHeight(0);
            m_panel->setMaximumHeight(QWIDGETSIZE_MAX);
            m_panelGap->hide();
        } else {
            m_root->removeWidget(m_panel);
            // Looked up by the gap, not counted: with three controls the gap is at 3, the panel
            // goes in at 4 and the stretch moves to 5.
            m_column->insertWidget(m_column->indexOf(m_panelGap) + 1, m_panel);
            m_panelGap->show();
        }
    }
    if (wide) {
        const int inner = std::max(0, width - 2 * kMargin - kColumnGap);
        // Two fifths, or what the column's texts need when they are longer (a translation), up to
        // half: a fixed share cut them at the right, where the column does not scroll.
        const int needed =
            m_columnWidget->minimumSizeHint().width() + m_controlsScroll->verticalScrollBar()->sizeHint().width();
        // A width of 1000 gives inner 960: two fifths are 384 and the cap is 480. If the texts
        // need 420, the column gets 420 and the panel 540; if they need 600, both get 480.
        const int left = std::max(inner * 2 / 5, std::min(needed, inner / 2));
        m_controlsScroll->setFixedWidth(left);
        m_panel->setFixedWidth(inner - left);
    } else {
        // Lifts the fixed widths of the wide shape, so the layouts size both parts again.
        m_controlsScroll->setMinimumWidth(0);
        m_controlsScroll->setMaximumWidth(QWIDGETSIZE_MAX);
        m_panel->setMinimumWidth(0);
        m_panel->setMaximumWidth(QWIDGETSIZE_MAX);
        m_panel->setFixedHeight(windowHeight * 3 / 5);
    }
    return m_isWide;
}

} // namespace pewmark
