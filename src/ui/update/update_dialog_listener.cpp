/*
 * Shows the update dialogs as cards on a dimming layer over the whole window. A change of the
 * controller's state leads through onControllerChanged to buildPrompt and openCard, and the
 * buttons call back into the controller, whose next change replaces or closes the cards. Three
 * slots hold what is open: the prompt, a restart question over it and a failure report. Slots are
 * filled and emptied through openCard and closeCard, which call refresh to keep visibility,
 * stacking, enabled state and focus in step with the top card.
 */
#include "update/update_dialog_listener.h"

#include "update/progress_ring.h"
#include "update/update_dialog_card.h"
#include "update/update_dialog_style.h"
#include "update/update_prompt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace pewmark {

namespace {

// Translated at each call, so a card built after a language change gets the new text.
QString updateAvailableTitle() {
    return QCoreApplication::translate("UpdateDialogListener", "Update Available");
}
QString updateFailedTitle() {
    return QCoreApplication::translate("UpdateDialogListener", "Update failed");
}

// The states that have something to prompt about. showPrompt asks this because the state may have
// moved on while the save-first timer ran.
bool isOfferedState(UpdateState state) {
    switch (state) {
    case UpdateState::UpdateAvailable:
    case UpdateState::Downloading:
    case UpdateState::ReadyToInstall:
    case UpdateState::FreshInstallRequired:
    case UpdateState::BlockedBySupportPolicy:
    case UpdateState::Failed:
        return true;
    default:
        return false;
    }
}

} // namespace

UpdateDialogListener::UpdateDialogListener(UpdateController* controller, QWidget* window,
                                           std::chrono::milliseconds saveFirstDelay)
    : QWidget(window)
    , m_controller(controller)
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("updateDialogListener"));
    hide();
    // A required update may wait for the user's work to be saved, but not for the rest of the run.
    m_saveFirstTimer.setSingleShot(true);
    m_saveFirstTimer.setInterval(saveFirstDelay);
    connect(&m_saveFirstTimer, &QTimer::timeout, this, &UpdateDialogListener::showPrompt);
    if (window) {
        // The filter sees the window's resizes and new children, neither of which would otherwise
        // reach this widget.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    connect(controller, &UpdateController::changed, this, &UpdateDialogListener::onControllerChanged);
    // The cards' buttons call the controller, so the cards must not outlive it on screen.
    connect(controller, &QObject::destroyed, this, &UpdateDialogListener::closeAll);
    // Picks up a state the controller reached before the connection above was made.
    onControllerChanged();
}

// The report wins over the question and the question over the prompt. Input, focus and the enabled
// state all follow this order. Null means that nothing is open.
UpdateDialogCard* UpdateDialogListener::topCard() const {
    if (m_report) {
        return m_report;
    }
    if (m_question) {
        return m_question;
    }
    return m_prompt;
}

void UpdateDialogListener::onControllerChanged() {
    if (!m_controller) {
        return;
    }
    const UpdateState state = m_controller->state();
    // The same signal also reports download progress. A repeated state just refreshes the numbers,
    // so a prompt the user has closed is not opened again by the next received bytes.
    if (state == m_shownState) {
        updateProgress();
        return;
    }
    m_shownState = state;
    switch (state) {
    case UpdateState::Idle:
    case UpdateState::Checking:
    case UpdateState::NoUpdate:
        closeAll();
        break;
    case UpdateState::Downloading:
        // Progress shows in the prompt the download was started from; a closed prompt stays closed.
        if (m_prompt) {
            // Swaps the prompt for one with a progress ring; the old card's Download button goes
            // with it.
            openCard(m_prompt, buildPrompt());
        }
        break;
    case UpdateState::UpdateAvailable:
    case UpdateState::FreshInstallRequired:
    case UpdateState::BlockedBySupportPolicy:
    case UpdateState::ReadyToInstall:
    case UpdateState::Failed:
        // A question or report belongs to the state it was opened in, so both go before the prompt
        // for the new state appears.
        closeCard(m_question);
        closeCard(m_report);
        openCard(m_prompt, buildPrompt());
        break;
    }
}

void UpdateDialogListener::showPrompt() {
    // Any call cancels the pending reminder, so it cannot fire again later. A prompt that is
    // already open is left as it is.
    m_saveFirstTimer.stop();
    if (m_controller && isOfferedState(m_controller->state()) && !m_prompt) {
        openCard(m_prompt, buildPrompt());
    }
}

// Returns a card that is not yet shown; the caller hands it to openCard. The callers have checked
// that there is a controller and that its state is one with a prompt.
UpdateDialogCard* UpdateDialogListener::buildPrompt() {
    const UpdateOffer& offer = m_controller->offer();
    const bool mandatory = m_controller->isMandatory();
    UpdateDialogCard* card = nullptr;
    switch (m_controller->state()) {
    case UpdateState::Failed: {
        card = new UpdateDialogCard(updateFailedTitle(), tr("Please try again later."), this);
        connect(card->addAction(tr("Check again")), &QPushButton::clicked, this,
                [this] { m_controller->checkAgain(); });
        connect(card->addAction(tr("View report")), &QPushButton::clicked, this, &UpdateDialogListener::openReport);
        connect(card->addAction(tr("Close"), true), &QPushButton::clicked, this, [this] { closeCard(m_prompt); });
        // A failed update can be closed even when it is mandatory, which is why this case returns
        // before the common setting at the end.
        card->setDismissible(true);
        return card;
    }
    case UpdateState::FreshInstallRequired:
        card = new UpdateDialogCard(updateAvailableTitle(), UpdatePromptText::freshInstall(offer), this);
        if (!mandatory) {
            connect(card->addAction(tr("Not now")), &QPushButton::clicked, this, [this] { closeCard(m_prompt); });
        }
        connect(card->addAction(tr("Download latest"), true), &QPushButton::clicked, this,
                &UpdateDialogListener::openFreshInstallAddress);
        break;
    case UpdateState::BlockedBySupportPolicy:
        card = new UpdateDialogCard(updateAvailableTitle(),
                                    tr("This version is no longer supported. Please update to continue."), this);
        connect(card->addAction(tr("Download"), true), &QPushButton::clicked, this,
                [this] { m_controller->startDownload(); });
        break;
    case UpdateState::Downloading: {
        card = new UpdateDialogCard(updateAvailableTitle(), UpdatePromptText::offer(offer), this);
        auto* row = new QWidget(card);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        m_ring = new ProgressRing(row);
        m_progressLabel = new QLabel(row);
        m_progressLabel->setObjectName(QStringLiteral("progress"));
        layout->addWidget(m_ring);
        layout->addWidget(m_progressLabel, 1);
        card->addBody(row);
        // Fills in the ring and label before the card is shown, so it does not open blank.
        updateProgress();
        break;
    }
    case UpdateState::ReadyToInstall:
        card = new UpdateDialogCard(updateAvailableTitle(), UpdatePromptText::offer(offer), this);
        connect(card->addAction(tr("Restart to update"), true), &QPushButton::clicked, this,
                &UpdateDialogListener::askToRestart);
        break;
    default:
        // The callers let just the offered states through and the others have their own case, so
        // this one serves UpdateAvailable.
        card = new UpdateDialogCard(updateAvailableTitle(), UpdatePromptText::offer(offer), this);
        if (!mandatory) {
            connect(card->addAction(tr("Skip this version")), &QPushButton::clicked, this,
                    [this] { m_controller->skipVersion(); });
        }
        connect(card->addAction(tr("Download"), true), &QPushButton::clicked, this,
                [this] { m_controller->startDownload(); });
        break;
    }
    // Without this a mandatory prompt that has no decline button could still be closed with Escape
    // or a click beside it.
    card->setDismissible(!mandatory);
    return card;
}

// Opens over the prompt, which stays beneath, disabled, and is usable again if the question is
// declined.
void UpdateDialogListener::askToRestart() {
    if (!m_controller) {
        return;
    }
    const bool mandatory = m_controller->offer().mandatory;
    auto* card = new UpdateDialogCard(
        tr("Are you sure?"),
        mandatory ? tr("This update is required. Save your work before restarting to finish the installation.")
                  : tr("A restart is required to complete the update installation.\nAny unsaved changes "
                       "will be lost. Would you like to restart now?"),
        this);
    if (mandatory) {
        connect(card->addAction(tr("Save first")), &QPushButton::clicked, this, [this] {
            closeCard(m_question);
            closeCard(m_prompt);
            // Both cards are closed so that the user can reach the window and save; when the timer
            // runs out, showPrompt brings the prompt back. The timer starts before the signal goes
            // out, so work in a directly connected slot counts towards the delay.
            m_saveFirstTimer.start();
            Q_EMIT saveFirstRequested();
        });
    } else {
        connect(card->addAction(tr("Not now")), &QPushButton::clicked, this, [this] { closeCard(m_question); });
    }
    connect(card->addAction(tr("Restart"), true), &QPushButton::clicked, this, [this] {
        closeCard(m_question);
        m_controller->install();
    });
    card->setDismissible(!mandatory);
    openCard(m_question, card);
}

void UpdateDialogListener::openReport() {
    if (!m_controller) {
        return;
    }
    // Taken once, so the text shown and the text copied are the same even if the controller's
    // report changes meanwhile.
    const QString text = m_controller->report().toText();
    auto* card = new UpdateDialogCard(updateFailedTitle(),
                                      tr("The update could not be completed. You can try again, copy a "
                                         "redacted local report, or send it through an app-owned reporting "
                                         "flow."),
                                      this);
    auto* toggle = new QToolButton(card);
    toggle->setObjectName(QStringLiteral("technicalDetails"));
    toggle->setText(tr("Technical details"));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    auto* details = new QPlainTextEdit(text, card);
    details->setObjectName(QStringLiteral("reportText"));
    details->setReadOnly(true);
    details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    details->setMinimumHeight(160);
    details->hide();
    connect(toggle, &QToolButton::toggled, this, [this, toggle, details](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        details->setVisible(open);
        // The cards are placed by hand and not by a layout, so folding the details in or out needs
        // a new pass to fit the card's height.
        layoutCards();
    });
    card->addBody(toggle);
    card->addBody(details);
    connect(card->addAction(tr("Copy report")), &QPushButton::clicked, this,
            [text] { QGuiApplication::clipboard()->setText(text); });
    connect(card->addAction(tr("Try again")), &QPushButton::clicked, this, [this] {
        closeCard(m_report);
        m_controller->checkAgain();
    });
    connect(card->addAction(tr("Close"), true), &QPushButton::clicked, this, [this] { closeCard(m_report); });
    card->setDismissible(true);
    openCard(m_report, card);
}

void UpdateDialogListener::openFreshInstallAddress() {
    if (!m_controller) {
        return;
    }
    // Only a web address goes to the system: any other scheme could start a local program.
    const QUrl url(m_controller->offer().freshInstallUrl);
    const QString scheme = url.scheme().toLower();
    // An empty or malformed address, or one with another scheme, is dropped without a message and
    // the prompt stays open.
    if (url.isValid() && (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"))) {
        m_openUrl(url);
    }
}

void UpdateDialogListener::updateProgress() {
    // Called on every repeated state, also when no download card has been built, so a missing ring
    // or label is normal.
    if (!m_controller || !m_progressLabel || !m_ring) {
        return;
    }
    const qint64 received = m_controller->receivedBytes();
    const qint64 total = m_controller->totalBytes();
    // The total may be 0; the ring then stays empty instead of dividing by zero. With 3 of 12
    // bytes received it shows 0.25.
    m_ring->setValue(total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0);
    m_progressLabel->setText(UpdatePromptText::progress(received, total));
}

// Puts `card` into `slot`, replacing what was there. The old card is deleted later, not at once,
// because the call may come from a click on one of its own buttons: Download starts the download,
// and the state change that follows can lead back here.
void UpdateDialogListener::openCard(UpdateDialogCard*& slot, UpdateDialogCard* card) {
    if (slot) {
        UpdateDialogCard* old = slot;
        slot = nullptr;
        old->hide();
        old->deleteLater();
    }
    slot = card;
    if (slot == m_prompt) {
        // A rebuilt prompt lies beneath whatever is open over it.
        card->lower();
    }
    card->show();
    // Must come before the focus is set: refresh shows the layer and enables the top card, and a
    // disabled button cannot take focus.
    refresh();
    // A prompt rebuilt under an open question or report must not pull the focus away from it. The
    // last action is also the card's default button.
    if (!card->actions().isEmpty() && card == topCard()) {
        card->actions().last()->setFocus(Qt::PopupFocusReason);
    }
}

// Does nothing for an empty slot. The slot is cleared before refresh so that topCard finds the
// card beneath, which is then enabled and given the focus.
void UpdateDialogListener::closeCard(UpdateDialogCard*& slot) {
    if (!slot) {
        return;
    }
    UpdateDialogCard* card = slot;
    slot = nullptr;
    card->hide();
    card->deleteLater(); // it may be closing from one of its own buttons
    refresh();
}

void UpdateDialogListener::closeAll() {
    closeCard(m_report);
    closeCard(m_question);
    closeCard(m_prompt);
}

void UpdateDialogListener::refresh() {
    UpdateDialogCard* top = topCard();
    // Closing the last card ends here: the hidden layer no longer dims the window or takes its
    // clicks.
    if (!top) {
        hide();
        return;
    }
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    for (UpdateDialogCard* card : {m_prompt, m_question, m_report}) {
        if (card) {
            // Disabling the lower cards keeps their buttons from being pressed while another card
            // is over them.
            card->setEnabled(card == top);
        }
    }
    show();
    raiseOverContent();
    layoutCards();
    // Focus already inside the top card is left where the user put it. With no focus widget at all
    // isAncestorOf returns false, so the last action gets the focus.
    if (!top->isAncestorOf(QApplication::focusWidget()) && !top->actions().isEmpty()) {
        top->actions().last()->setFocus(Qt::PopupFocusReason);
    }
}

// Centres every open card, keeping a 16-pixel margin while the window has room. The lower limits
// win in a tiny window: 220 pixels wide leaves 188, so the card is 200 wide at x = 10.
void UpdateDialogListener::layoutCards() {
    const int margin = 16;
    for (UpdateDialogCard* card : {m_prompt, m_question, m_report}) {
        if (!card) {
            continue;
        }
        const int w = std::max(200, std::min(UpdateDialogStyle::cardWidth, width() - 2 * margin));
        // The text wraps, so the height has to be asked for at the chosen width; the plain size
        // hint assumes another one.
        const int wanted = card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
        const int h =
            std::min(std::max(wanted, card->minimumSizeHint().height()), std::max(100, height() - 2 * margin));
        card->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
}

void UpdateDialogListener::raiseOverContent() {
    raise();
    // The version badge stays above everything the window shows, these dialogs included.
    if (QWidget* window = parentWidget()) {
        // Direct children only, so a widget of the same name deeper inside a view is not raised by
        // mistake.
        if (auto* badge = window->findChild<QWidget*>(QStringLiteral("appVersionBadge"), Qt::FindDirectChildrenOnly)) {
            badge->raise();
        }
    }
}

bool UpdateDialogListener::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The new size leads to resizeEvent, which places the cards again.
        setGeometry(parentWidget()->rect());
    }
    // Views swapped into the window while a dialog is open must not cover it.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) {
        raiseOverContent();
    }
    return QWidget::eventFilter(watched, event);
}

void UpdateDialogListener::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCards();
}

void UpdateDialogListener::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), UpdateDialogStyle::barrier());
}

void UpdateDialogListener::mousePressEvent(QMouseEvent* event) {
    // The barrier takes every click so nothing beneath is reached while a dialog is open.
    event->accept();
    UpdateDialogCard* top = topCard();
    // The cards are direct children, so their geometry is in the same coordinates as the click.
    if (!top || top->geometry().contains(event->position().toPoint()) || !top->isDismissible()) {
        return;
    }
    // closeCard needs the slot itself, to clear it, so the top card is traced back to the member
    // that holds it.
    if (top == m_report) {
        closeCard(m_report);
    } else if (top == m_question) {
        closeCard(m_question);
    } else {
        closeCard(m_prompt);
    }
}

void UpdateDialogListener::keyPressEvent(QKeyEvent* event) {
    // Accepting every key that arrives here, not just Escape, keeps it from passing on to the
    // window beneath.
    event->accept();
    UpdateDialogCard* top = topCard();
    if (event->key() == Qt::Key_Escape && top && top->isDismissible()) {
        if (top == m_report) {
            closeCard(m_report);
        } else if (top == m_question) {
            closeCard(m_question);
        } else {
            closeCard(m_prompt);
        }
    }
}

bool UpdateDialogListener::focusNextPrevChild(bool next) {
    // Focus cycles within the open dialog, as in any modal window.
    UpdateDialogCard* top = topCard();
    if (!top) {
        return QWidget::focusNextPrevChild(next);
    }
    QList<QWidget*> chain;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // Leaves out what cannot take focus now, such as the report text while its details are
        // folded.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            chain << w;
        }
    }
    if (chain.isEmpty()) {
        // Reports the key as handled, so that focus does not leave for the window behind.
        return true;
    }
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype n = chain.size();
    // Wraps at both ends: with three widgets, forward from index 2 gives 3 % 3 = 0, and back from
    // index 0 gives (0 + 2) % 3 = 2. Focus outside the list starts at the first widget in either
    // direction.
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace pewmark
