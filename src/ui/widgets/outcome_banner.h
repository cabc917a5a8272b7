#pragma once

#include "services/app_state.h"

#include <QFrame>

#include <optional>

class QLabel;

namespace pewmark {

// A strip that tells the outcome of a submission on a screen without a landing pad: green with
// the person's name when recorded, blue for "Already checked in", red with the reason when
// refused. Hidden while there is nothing to tell.
class OutcomeBanner : public QFrame {
    Q_OBJECT
public:
    explicit OutcomeBanner(QWidget* parent = nullptr);

    void setOutcome(const std::optional<ScanOutcome>& outcome);
    QString title() const;
    QString detail() const;

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_detail;
    std::uint64_t m_shownSerial = 0;
};

} // namespace pewmark
