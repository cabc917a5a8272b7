#pragma once

#include "models/attendance.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QGraphicsDropShadowEffect;
class QLabel;
class QPropertyAnimation;

namespace pewmark {

class ElidedLabel;
class PersonPhoto;

// The large success card for the newest check-in: the face, a "CHECK-IN SUCCESS" pill, the name,
// the check-in method and the home church. It opens and closes by animating its height.
class RecentScanHero : public QWidget {
    Q_OBJECT
    // The height the card is opened to; animated, and held exactly so the layout cannot squeeze it.
    Q_PROPERTY(int revealHeight READ revealHeight WRITE setRevealHeight)
public:
    static constexpr int kAnimationMs = 400;

    explicit RecentScanHero(QWidget* parent = nullptr);

    // Fills the card with `record` (none keeps what it shows) and opens or closes it.
    void setRecord(const std::optional<AttendanceRecord>& record, bool isVisible);
    bool isShowingCard() const { return m_isShowing; }
    int revealHeight() const { return m_revealHeight; }
    void setRevealHeight(int height);

    // The height the card opens to at the current width.
    int openHeight();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildCard();
    void fill(const AttendanceRecord& record);
    void animateTo(int height);

    QFrame* m_card = nullptr;
    QFrame* m_face = nullptr;
    PersonPhoto* m_photo = nullptr;
    QGraphicsDropShadowEffect* m_faceGlow = nullptr;
    QLabel* m_faceIcon = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_method = nullptr;
    ElidedLabel* m_church = nullptr;
    std::optional<std::int64_t> m_recordId;
    std::optional<std::int64_t> m_recordMs;
    bool m_isShowing = false;
    int m_revealHeight = 0;
    QPropertyAnimation* m_animation;
};

} // namespace pewmark
