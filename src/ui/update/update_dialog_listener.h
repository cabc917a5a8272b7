#pragma once

#include "update/update_controller.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;

namespace pewmark {

class ProgressRing;
class UpdateDialogCard;

// The update prompts, laid over a whole window. It watches the controller and brings up a modal
// prompt whenever an update is offered or fails; the window beneath gets no clicks while one is
// open. A click beside a prompt closes it unless the update is mandatory or blocked.
class UpdateDialogListener : public QWidget {
    Q_OBJECT

public:
    // A mandatory update put off with "Save first" comes back after `saveFirstDelay`.
    UpdateDialogListener(UpdateController* controller, QWidget* window,
                         std::chrono::milliseconds saveFirstDelay = std::chrono::minutes(10));

    // How "Download latest" opens an address; the system's browser unless a test replaces it.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    UpdateDialogCard* prompt() const { return m_prompt; }
    UpdateDialogCard* question() const { return m_question; }
    UpdateDialogCard* reportDialog() const { return m_report; }
    // The dialog that takes input now, or null when none is open.
    UpdateDialogCard* topCard() const;

public Q_SLOTS:
    // Brings the prompt back for the current offer, e.g. after the user saved their work.
    void showPrompt();

Q_SIGNALS:
    // "Save first" on a mandatory update: the prompt closed so the user can save before restarting.
    // It comes back by itself after the save-first delay, or earlier through showPrompt().
    void saveFirstRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void onControllerChanged();
    UpdateDialogCard* buildPrompt();
    void openCard(UpdateDialogCard*& slot, UpdateDialogCard* card);
    void closeCard(UpdateDialogCard*& slot);
    void closeAll();
    void askToRestart();
    void openReport();
    void openFreshInstallAddress();
    void updateProgress();
    void layoutCards();
    void raiseOverContent();
    void refresh();

    QPointer<UpdateController> m_controller;
    std::function<bool(const QUrl&)> m_openUrl;
    UpdateState m_shownState = UpdateState::Idle;
    // Cards stack in this order: the prompt, then the restart question or the report over it.
    UpdateDialogCard* m_prompt = nullptr;
    UpdateDialogCard* m_question = nullptr;
    UpdateDialogCard* m_report = nullptr;
    QPointer<ProgressRing> m_ring;
    QPointer<QLabel> m_progressLabel;
    QTimer m_saveFirstTimer;
};

} // namespace pewmark
