/*
 * Measures how a card reader types and fits this PC's settings to it. While the dialog is open,
 * key events go from the keyboard service's observer into m_measurement, which passes a finished
 * reading to handleReading. That shows the measurements, raises the gap limit if the reader needs
 * it and, when an AppState was given, works out the reader's number format. Saving and lookups are
 * coroutines that may outlast the dialog, so they check a QPointer after waiting and before
 * touching a label.
 */
#include "screens/card_reader_test_dialog.h"

#include "input/hardware_keyboard_service.h"
#include "platform/error_text.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace pewmark {

namespace {

// Adds one line of text to the dialog. It wraps, because the verdicts are whole sentences, and can
// be selected with the mouse, so that a card number or an error can be copied.
QLabel* addLine(QVBoxLayout* layout, const QString& objectName, TextRole role, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppTheme::setTextRole(label, role);
    layout->addWidget(label);
    return label;
}

} // namespace

CardReaderTestDialog::CardReaderTestDialog(HardwareKeyboardService& keyboard, std::shared_ptr<Preferences> preferences,
                                           QWidget* parent, AppState* state)
    : QDialog(parent)
    , m_keyboard(keyboard)
    , m_preferences(std::move(preferences))
    , m_state(state)
    , m_measurement([this](const CardReaderReading& reading) { handleReading(reading); }) {
    setObjectName(QStringLiteral("cardReaderTestDialog"));
    setWindowTitle(tr("Test card reader"));
    setModal(true);
    setMinimumWidth(440);
    const ColourScheme& scheme = AppTheme::lightTheme().colourScheme();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("contactless"), scheme.primary, 26, devicePixelRatioF()));
    titleRow->addWidget(icon);
    auto* title = new QLabel(tr("Test card reader"), this);
    title->setObjectName(QStringLiteral("cardReaderTestTitle"));
    AppTheme::setTextRole(title, TextRole::headlineMedium);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    m_prompt = addLine(layout, QStringLiteral("readerPrompt"), TextRole::titleLarge, this);
    m_prompt->setText(tr("Tap a card now"));
    AppTheme::setTextTone(m_prompt, TextTone::primary);
    m_number = addLine(layout, QStringLiteral("readerNumber"), TextRole::bodyMedium, this);
    m_gap = addLine(layout, QStringLiteral("readerGap"), TextRole::bodyMedium, this);
    m_terminator = addLine(layout, QStringLiteral("readerTerminator"), TextRole::bodyMedium, this);
    m_verdict = addLine(layout, QStringLiteral("readerVerdict"), TextRole::bodyMedium, this);
    m_limit = addLine(layout, QStringLiteral("readerGapLimit"), TextRole::bodyMedium, this);
    m_format = addLine(layout, QStringLiteral("readerNumberFormat"), TextRole::bodyMedium, this);
    // These lines have nothing to say before the first reading. The prompt and the gap limit stay
    // visible from the start.
    for (QLabel* label : {m_number, m_gap, m_terminator, m_verdict, m_format}) {
        label->hide();
    }

    auto* buttons = new QHBoxLayout;
    m_resetButton = new QPushButton(tr("Reset to default"), this);
    m_resetButton->setObjectName(QStringLiteral("readerResetButton"));
    AppTheme::setButtonKind(m_resetButton, AppTheme::ButtonKind::text);
    buttons->addWidget(m_resetButton);
    buttons->addStretch();
    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("readerCloseButton"));
    buttons->addWidget(m_closeButton);
    // A reader's Enter must not press a button.
    for (QPushButton* button : {m_resetButton, m_closeButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    layout->addLayout(buttons);
    connect(m_resetButton, &QPushButton::clicked, this, [this] { handleReset(); });
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    m_quietTimer.setSingleShot(true);
    // Ends a reading that no further key follows, as with a reader that sends neither Enter nor
    // Tab after the number.
    connect(&m_quietTimer, &QTimer::timeout, this, [this] { m_measurement.endAfterQuiet(); });
    m_keyboard.setKeyObserver([this](const KeyboardEvent& event) {
        const bool handled = m_measurement.handleKeyboardEvent(event);
        if (m_measurement.isReading()) {
            // Every key restarts the timer, so the quiet time counts from the last key and not
            // from the first.
            m_quietTimer.start(static_cast<int>(CardReaderMeasurement::kQuietTimeMs));
        } else {
            // The reading is already over or was never begun, so a timer left running must not end
            // it a second time.
            m_quietTimer.stop();
        }
        return handled;
    });
    m_hasKeyboard = true;
    showLimit();
}

// Covers a dialog destroyed without going through done; otherwise the service would keep an
// observer that points at a dead object.
CardReaderTestDialog::~CardReaderTestDialog() {
    releaseKeyboard();
}

// Accepting and rejecting both end here. The observer is removed before the base class emits its
// signals, so whoever reacts to them finds the keyboard released.
void CardReaderTestDialog::done(int result) {
    releaseKeyboard();
    QDialog::done(result);
}

// The flag makes a second call harmless: the destructor runs after done and must not remove an
// observer that someone else has set in between.
void CardReaderTestDialog::releaseKeyboard() {
    if (m_hasKeyboard) {
        m_hasKeyboard = false;
        m_keyboard.setKeyObserver(nullptr);
    }
}

QString CardReaderTestDialog::terminatorText(CardReaderReading::Terminator terminator) {
    switch (terminator) {
    case CardReaderReading::Terminator::enter:
        return tr("Enter");
    case CardReaderReading::Terminator::tab:
        return tr("Tab");
    case CardReaderReading::Terminator::none:
        break;
    }
    return QStringLiteral("nothing");
}

// Shows the measurements, then takes the first verdict that fits: not a whole number, too slow,
// already within the limit, or a new limit to save. The measurements stay on show even when the
// verdict is an error.
QCoro::Task<> CardReaderTestDialog::handleReading(CardReaderReading reading) {
    m_prompt->setText(tr("Tap a card now to test again"));
    m_number->setText(tr("Card number: %1").arg(reading.text));
    m_gap->setText(reading.gapsMs.isEmpty() ? tr("Gap per character: - (one key only)")
                                            : tr("Gap per character: %1 ms (longest %2 ms)")
                                                  .arg(reading.meanGapMs(), 0, 'f', 1)
                                                  .arg(reading.longestGapMs()));
    m_terminator->setText(tr("Ends with: %1").arg(terminatorText(reading.terminator)));
    for (QLabel* label : {m_number, m_gap, m_terminator, m_verdict}) {
        label->show();
    }
    auto showVerdict = [this](const QString& text, TextTone tone) {
        m_verdict->setText(text);
        AppTheme::setTextTone(m_verdict, tone);
    };
    if (!HardwareKeyboardService::isValidCardId(reading.text)) {
        showVerdict(tr("That was not a whole card number (8 to 20 letters or digits). Please tap again."),
                    TextTone::error);
        co_return;
    }
    // Not awaited, so the format check runs beside the gap check and writes to its own label. It
    // starts before the speed is judged, so a reader that is too slow still gets its number format
    // checked.
    if (m_state) {
        auto learn = learnNumberFormat(reading.text);
    }
    // An empty result means that no limit can be given for this pace.
    const std::optional<qint64> needed = HardwareKeyboardService::gapLimitFor(reading.paceGapMs());
    if (!needed) {
        showVerdict(tr("This reader is too slow to be told from typing by hand (keys up to %1 ms apart)."
                       " Set it to type faster if it can.")
                        .arg(reading.paceGapMs()),
                    TextTone::error);
        co_return;
    }
    // A reading only ever raises the limit. With a limit of 50 ms, a reader needing 40 changes
    // nothing, while one needing 60 has 60 saved; going back down takes the reset button.
    if (*needed <= m_keyboard.gapLimitMs()) {
        showVerdict(tr("This reader works with this PC's setting."), TextTone::success);
        co_return;
    }
    // The local shared_ptr keeps the preferences alive until the save is done, even if the dialog
    // is closed and deleted meanwhile.
    QPointer<CardReaderTestDialog> self(this);
    std::shared_ptr<Preferences> preferences = m_preferences;
    HardwareKeyboardService& keyboard = m_keyboard;
    std::exception_ptr failure;
    try {
        co_await CardReaderSettings::save(*preferences, keyboard, *needed);
    } catch (...) {
        // Kept for later, so that the one check of self below guards the message for failure and
        // for success alike.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showVerdict(tr("Could not save the setting: %1").arg(errorText(failure)), TextTone::error);
    } else {
        showVerdict(tr("Saved: this PC now takes keys up to %1 ms apart as a card reader.").arg(*needed),
                    TextTone::success);
    }
    showLimit();
}

QCoro::Task<> CardReaderTestDialog::handleReset() {
    QPointer<CardReaderTestDialog> self(this);
    std::shared_ptr<Preferences> preferences = m_preferences;
    std::exception_ptr failure;
    try {
        co_await CardReaderSettings::reset(*preferences, m_keyboard);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The verdict line is still hidden if no card has been tapped since the dialog opened.
    m_verdict->show();
    if (failure) {
        m_verdict->setText(tr("Could not reset the setting: %1").arg(errorText(failure)));
        AppTheme::setTextTone(m_verdict, TextTone::error);
    } else {
        m_verdict->setText(tr("Back to the default gap limit."));
        AppTheme::setTextTone(m_verdict, TextTone::success);
    }
    showLimit();
}

// The caller must have checked that m_state is set. The card number is taken by value, because it
// is still needed after the first wait, when the caller's reading may be gone.
QCoro::Task<> CardReaderTestDialog::learnNumberFormat(QString cardNumber) {
    QPointer<CardReaderTestDialog> self(this);
    QPointer<AppState> state = m_state;
    std::shared_ptr<Preferences> preferences = m_preferences;
    QString text;
    // Error is the starting tone, and only the two outcomes with a settled format change it: not
    // found, ambiguous and failed all keep it.
    TextTone tone = TextTone::error;
    try {
        const CardNumberFormat current = co_await state->readerCardFormat();
        if (!state) {
            co_return;
        }
        const QList<CardNumberFormat> formats = co_await state->readerFormatsOf(cardNumber);
        if (!self || !state) {
            co_return;
        }
        // Read now, because the state is not checked again after the save further down.
        const QString directory = cardNumberFormatLabel(state->directoryCardFormat());
        if (formats.isEmpty()) {
            // The current format is tested before the number of matches, so a card that fits
            // several formats still confirms the one in use. With matches A and B, a current A is
            // confirmed and a current C stays undecided; with B as the only match, B is saved.
            text = tr("This card is not in the people directory, so its number format could not be "
                      "checked. Tap a member's card to set it.");
        } else if (formats.contains(current)) {
            text = tr("Card numbers: this reader writes %1, the directory %2.")
                       .arg(cardNumberFormatLabel(current), directory);
            tone = TextTone::success;
        } else if (formats.size() > 1) {
            text = tr("This card reads the same in several number formats. Tap another member's card to "
                      "set this PC's format.");
        } else {
            // Exactly one match is left at this point, so front() is the whole answer.
            co_await preferences->setString(QString::fromLatin1(AppState::readerCardFormatKey),
                                            cardNumberFormatName(formats.front()));
            text = tr("Saved: this reader writes card numbers as %1; they are looked up as the "
                      "directory's %2.")
                       .arg(cardNumberFormatLabel(formats.front()), directory);
            tone = TextTone::success;
        }
    } catch (const std::exception& error) {
        // Turned into text here, because handleReading does not await this task and would not see
        // the exception.
        text = tr("Could not set the card number format: %1").arg(errorText(error));
    }
    if (!self) {
        co_return;
    }
    m_format->setText(text);
    AppTheme::setTextTone(m_format, tone);
    m_format->show();
}

// Reads the limit from the keyboard service, so it must be called after a save or reset to show
// the new value. The default is recognised by its value alone, and there is then nothing to reset.
void CardReaderTestDialog::showLimit() {
    const qint64 limit = m_keyboard.gapLimitMs();
    const bool isDefault = limit == HardwareKeyboardService::kDefaultGapLimitMs;
    m_limit->setText(tr("This PC's gap limit: %1 ms (%2)")
                         .arg(limit)
                         .arg(isDefault ? tr("default", "gap limit") : tr("saved", "gap limit")));
    m_resetButton->setEnabled(!isDefault);
}

} // namespace pewmark
