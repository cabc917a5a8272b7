#pragma once

#include <QFrame>

class QGraphicsDropShadowEffect;
class QLabel;
class QLineEdit;

namespace pewmark {

// Where a card reader's typing lands: an input field that fills the pad, under a centred icon and
// title that let every click through to it. Idle, it shows "Place card on reader"; after a good
// scan, "Scan Successful!" in green; after a refused one, the reason in red; for a person already
// recorded, "Already checked in" and their name in blue. The border shows whether the field has
// the keyboard focus.
class ScannerLandingPad : public QFrame {
    Q_OBJECT
public:
    explicit ScannerLandingPad(QWidget* parent = nullptr);

    QLineEdit* input() const { return m_input; }

    enum class Look { idle, success, alreadyRecorded, failure };

    // Applies the look for the given state; the focus look is read from the field. `text` is the
    // failure's reason or the name of the person already recorded; `detail` a line below it.
    void setLook(bool compact, Look look, qreal glowOpacity, const QString& text = {}, const QString& detail = {});
    Look look() const { return m_look; }
    bool isSuccessLook() const { return m_look == Look::success; }
    bool isFocusLook() const { return m_focusLook; }
    QString title() const;
    QString subtitle() const;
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
    Look m_look = Look::idle;
    int m_titleSize = 22;
    QString m_text;
    QString m_detail;
    bool m_focusLook = false;
    qreal m_glowOpacity = -1;
};

} // namespace pewmark
