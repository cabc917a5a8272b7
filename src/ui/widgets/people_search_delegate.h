#pragma once

#include <QStyledItemDelegate>

namespace pewmark {

// Paints one people search hit: the round photo, the name line, the detail line below it (the
// person's church and what matched), an amber "In at 10:03" mark for someone already checked in
// and a green "Check In" button at the right, with a thin line under the row. A press and release on the
// button asks for that row's check-in; the rest of the row does nothing.
class PeopleSearchDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Metrics {
        int photoSize = 30;
        int buttonHeight = 26;
    };

    explicit PeopleSearchDelegate(Metrics metrics, QObject* parent = nullptr);

    // Every row has this height, so a view over many rows never measures them one by one.
    int rowHeight() const;
    // Where the row's button sits inside the row's rectangle.
    QRect checkInButtonRect(const QRect& row) const;

    // The buttons are greyed and do nothing while a submission is in progress.
    void setCheckInEnabled(bool enabled);
    bool isCheckInEnabled() const { return m_checkInEnabled; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

Q_SIGNALS:
    void checkInClicked(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    Metrics m_metrics;
    bool m_checkInEnabled = true;
    QPersistentModelIndex m_pressed;
};

} // namespace pewmark
