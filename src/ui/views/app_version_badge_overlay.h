#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace pewmark {

class AppVersionBadge;

// Lays an AppVersionBadge over every top-level window of the application, dialogs included, and
// keeps it above the window's other children: in the top-right corner, or, where the window has a
// visible child named kSlotName (the main window's header, whose right end holds the sync status),
// at that slot, which is widened to the badge's width.
class AppVersionBadgeOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr int kTopMargin = 6;
    static constexpr int kRightMargin = 10;
    static constexpr const char* kSlotName = "versionBadgeSlot";

    explicit AppVersionBadgeOverlay(QObject* parent = nullptr);
    ~AppVersionBadgeOverlay() override;

    // The badge laid over `window`, or null when it has none.
    static AppVersionBadge* badgeOf(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QWidget* window);
    static void place(QWidget* window, AppVersionBadge* badge);
    static QWidget* slotOf(const QWidget* window);
};

} // namespace pewmark
