#pragma once

#include <QFrame>

class QGraphicsDropShadowEffect;
class QLabel;
class QLineEdit;

namespace pewmark {

// Where a card reader's typing lands: an input field that fills the pad, under a centred icon and
// title that let every click through to it. Idle, it shows "Place card on reader"; after a good
// scan, "Scan Successful!" in green. The border shows whether the field has the keyboard focus.
class ScannerLandingPad : public QFrame {
    Q_OBJECT
public:
    explicit ScannerLandingPad(QWidget* parent = nullptr);

    QLineEdit* input() const { return m_input; }

    // Applies the look for the given state; the focus look is read from the field.
    void setLook(bool compact, bool success, qreal glowOpacity);
    bool isSuccessLook() const { return m_success; }
    bool isFocusLook() const { return m_focusLook; }
    QString title() const;
    bool isSubtitleShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_input;
    QWidget* m_content;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QGraphicsDropShadowEffect* m_glow;
    bool m_compact = false;
    bool m_success = false;
    bool m_focusLook = false;
    qreal m_glowOpacity = -1;
    QString m_appliedStyle;
};

} // namespace pewmark
