#pragma once

#include <QFrame>

namespace pewmark {

// A white rounded tile of the selection grids that runs its action when clicked (or activated with
// Space or Enter while focused) and reports whether the pointer is over it.
class SelectionTile : public QFrame {
    Q_OBJECT
public:
    explicit SelectionTile(QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }

Q_SIGNALS:
    void clicked();

protected:
    // Called after the hovered flag changed.
    virtual void hoverChanged() {}

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace pewmark
