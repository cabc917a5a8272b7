#pragma once

#include "state/app_state.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace pewmark {

class CircularProgress;
class ElidedLabel;

// One quiet line about the offline people directory, which decides whether cards are recognised
// offline: while a refresh runs, its progress ("Updating people directory 45,000 / 100,000");
// after one that could not complete, why; otherwise how many people are cached and since when.
// "Refresh now" downloads the directory again while online and no refresh runs: a start with a
// fresh enough cache does not.
class DirectoryStatusLine : public QWidget {
    Q_OBJECT
public:
    enum class Kind { quiet, updating, error };

    struct Look {
        Kind kind = Kind::quiet;
        QString text;
        // Set while updating once the portal's count is known.
        std::optional<qreal> progress;
    };

    // What the line shows for `status` and the last refresh's `error`.
    static Look describe(const PeopleDirectoryStatus& status, const std::optional<QString>& error);

    explicit DirectoryStatusLine(AppState& state, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString text() const;
    QPushButton* refreshButton() const { return m_refreshNow; }

    // As tall as "Refresh now" also while the progress stands in for it: the line shares its row
    // with the tabs, and the pages below must not move when an update starts or ends.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    AppState& m_state;
    Kind m_kind = Kind::quiet;
    CircularProgress* m_progress;
    QLabel* m_icon;
    ElidedLabel* m_text;
    QPushButton* m_refreshNow;
};

} // namespace pewmark
