#pragma once

#include "models/attendance.h"

#include <QFrame>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace pewmark {

class ElidedLabel;
class PersonPhoto;

// One row of the records list: the person's photo, name and church, how and when they checked
// in, and a delete button.
class AttendanceTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;

    AttendanceTile(const AttendanceRecord& record, bool isCompact, std::function<void()> onDelete,
                   QWidget* parent = nullptr);

    // A record still waiting in the local queue can only be deleted from that queue, which is
    // where an offline deletion goes; online it waits for its portal copy.
    static bool canDelete(std::int64_t recordId, bool isOffline) { return !(recordId < 0 && !isOffline); }

    void setHighlighted(bool highlighted);
    void setOffline(bool offline);
    bool isHighlighted() const { return m_isHighlighted; }
    std::int64_t recordId() const { return m_recordId; }

    QToolButton* deleteButton() const { return m_deleteButton; }

private:
    void applyDeleteLook();

    std::int64_t m_recordId;
    bool m_isCompact;
    bool m_isHighlighted = false;
    bool m_isOffline = false;
    std::function<void()> m_onDelete;
    QFrame* m_frame;
    QToolButton* m_deleteButton;
};

} // namespace pewmark
