#pragma once

#include "models/attendance.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QBoxLayout;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace pewmark {

class AppState;
class AttendanceRecordsModel;
class AttendanceTile;
class CircularProgress;
class ElidedLabel;
class PaginationLoadingIndicator;
class PaginationMixin;

// The attendance records of the selected service and day: a header with the count and a refresh
// button, a search over the whole day, the error of the last deletion and the list itself, paged on
// scrolling, with this device's newest row lit for a moment. It only reads the state hub and calls
// its operations.
class AttendanceHistoryPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool isCompact = false;
        // Shown at the right end of the header; the panel takes ownership.
        QWidget* headerTrailing = nullptr;
        std::function<void()> onRefresh;
        std::chrono::milliseconds searchDebounce{500};
        std::chrono::milliseconds highlightDuration{3'000};
    };

    AttendanceHistoryPanel(AppState& state, Options options, QWidget* parent = nullptr);
    ~AttendanceHistoryPanel() override;

    void setCompact(bool compact);
    // Off at a door station: the rows show no delete button.
    void setDeletionAllowed(bool allowed);
    bool isCompact() const { return m_options.isCompact; }

    // Redraws from the state hub.
    void refresh();

    // The key that tells one newest record from the next: "{id}_{ms}".
    static QString recordKey(const AttendanceRecord& record);

    const std::optional<AttendanceRecord>& lastActivityRecord() const { return m_lastActivityRecord; }
    std::optional<std::int64_t> highlightedRecordId() const { return m_highlightedRecordId; }
    PaginationMixin* pagination() const { return m_pagination; }
    QListView* recordsList() const { return m_list; }
    AttendanceRecordsModel* recordsModel() const { return m_model; }
    AttendanceTile* tileDelegate() const { return m_tile; }

    void showDeleteDialog(const AttendanceRecord& record);
    void onLoadMore();

private:
    void handleSuccessState();
    void buildHeader(QVBoxLayout* layout);
    void buildSearchBar();
    void buildErrorBanner();
    void buildRecordsArea();
    void applySizes();
    void updateHeader();
    void fadeHighlight(qreal to);
    void updateSearchBar();
    // The empty page or the list, and what the rows draw from besides their records.
    void updateRecords();
    // Runs a change of the rows while keeping the row at the top of a scrolled list in its place.
    void keepTopRow(const std::function<void()>& change);
    void clearSearch();
    void runSearch(const QString& text);

    AppState& m_state;
    Options m_options;

    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_countPill = nullptr;
    QToolButton* m_refreshButton = nullptr;
    CircularProgress* m_refreshSpinner = nullptr;
    QWidget* m_searchGap = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_searchClear = nullptr;
    QFrame* m_errorBanner = nullptr;
    QLabel* m_errorText = nullptr;
    QStackedWidget* m_recordsStack = nullptr;
    QFrame* m_recordsFrame = nullptr;
    QListView* m_list = nullptr;
    AttendanceRecordsModel* m_model = nullptr;
    AttendanceTile* m_tile = nullptr;
    QVariantAnimation* m_highlightFade = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_clearSearchButton = nullptr;
    PaginationLoadingIndicator* m_loadingMore = nullptr;
    PaginationMixin* m_pagination = nullptr;
    QPointer<QDialog> m_deleteDialog;

    QTimer m_searchDebounce;
    QString m_pendingSearch;
    std::optional<AttendanceRecord> m_lastActivityRecord;
    std::optional<std::int64_t> m_highlightedRecordId;
    QTimer m_highlightTimer;
};

} // namespace pewmark
