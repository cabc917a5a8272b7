#pragma once

#include "state/app_state.h"
#include "widgets/new_outcome.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <optional>

class QVariantAnimation;

namespace pewmark {

// A short wash of the result's colour over the whole window (green, amber, red), seen from the side
// of the eye at a busy door. Off unless the usher turns it on; it lets every click through and
// never moves anything.
class ResultFlash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 450;

    explicit ResultFlash(QWidget* parent);

    // Flashes for a new outcome when switched on; outcomes from before the first call are not.
    void follow(const std::optional<ScanOutcome>& outcome);
    void setFlashing(bool on) { m_on = on; }
    bool isFlashing() const { return m_on; }
    // The colour of the flash under way, or an invalid colour.
    QColor colour() const { return m_level > 0 ? m_colour : QColor(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_on = false;
    NewOutcome m_newOutcome;
    QColor m_colour;
    qreal m_level = 0;
    QVariantAnimation* m_fade;
};

} // namespace pewmark
