#pragma once

#include <QWidget>

class QFrame;
class QScrollArea;
class QVBoxLayout;

namespace pewmark {

// A full-window page with the brand's vertical blue gradient and one raised card in its centre,
// scrollable when the window is too short. The card's content is at most 400 pixels wide; on a window
// narrower than 450 the card takes 90 % of its width.
class GradientCardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 400;
    static constexpr int kNarrowWindow = 450;
    static constexpr int kCardPadding = 32;
    static constexpr int kPageMargin = 16;

    explicit GradientCardPage(QWidget* parent = nullptr);

    // Where the card's content goes, top to bottom.
    QVBoxLayout* cardLayout() const { return m_cardLayout; }
    QFrame* card() const { return m_card; }
    int contentWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitCardHeight();

    QScrollArea* m_scroll;
    QFrame* m_card;
    QVBoxLayout* m_cardLayout;
};

} // namespace pewmark
