#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace pewmark {

class AppVersionBadge;

// Lays an AppVersionBadge over every top-level window of the application, dialogs included, and
// keeps it in the top-right corner above the window's other children.
class AppVersionBadgeOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr int kTopMargin = 6;
    static constexpr int kRightMargin = 10;

    explicit AppVersionBadgeOverlay(QObject* parent = nullptr);
    ~AppVersionBadgeOverlay() override;

    // The badge laid over `window`, or null when it has none.
    static AppVersionBadge* badgeOf(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QWidget* window);
    static void place(QWidget* window, AppVersionBadge* badge);
};

} // namespace pewmark
