/*
 * Turns the state hub's last outcome into a timed display with an icon or face, a title, a detail
 * line and a glow. refresh() runs on the scan desk's signal, compares serials to spot a new
 * outcome, keeps a copy in m_shown, sets m_look and starts the expiry timer; apply() then redraws
 * everything from those two members. When the timer runs out, the copy is dropped and the idle
 * look returns. m_look and m_shown must change together before apply(), which reads m_shown in
 * each look but idle.
 */
#include "widgets/scan_result_display.h"

#include "models/attendance_time.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/glow_ring.h"
#include "widgets/person_photo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pewmark {

namespace {

// Swallows the timer events of a line edit's text control. For a plain field its one timer is the
// cursor's blink, which repainted the display twice a second although nothing of it is seen.
class SteadyCursor final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true stops the event there; events of other types go on to the control as usual.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

// The card field is never seen: what the display shows covers it. It paints nothing, so no text
// cursor blinks through the result, whatever the style, and its cursor does not blink at all.
class CardField final : public QLineEdit {
public:
    explicit CardField(QWidget* parent)
        : QLineEdit(parent) {
        // QLineEdit keeps its cursor's blink timer on its internal text control.
        auto* steady = new SteadyCursor(this);
        // The control's class is private to Qt, so it is found by class name among the field's
        // children. If no child matches, no filter is installed and the cursor simply keeps its
        // timer.
        for (QObject* part : children()) {
            if (part->inherits("QWidgetLineControl")) {
                part->installEventFilter(steady);
            }
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// Idle leaves the switch by its break and gets the brand colours; the other looks return a status
// set. With no default case, the compiler can warn when a new look is not handled.
StatusColours coloursOf(ScanResultDisplay::Look look) {
    switch (look) {
    case ScanResultDisplay::Look::recorded:
        return AppTheme::status(StatusKind::success);
    case ScanResultDisplay::Look::alreadyRecorded:
        return AppTheme::status(StatusKind::warning);
    case ScanResultDisplay::Look::refused:
        return AppTheme::status(StatusKind::error);
    case ScanResultDisplay::Look::idle:
        break;
    }
    const QColor indigo(AppTheme::kBrandIndigo);
    return {indigo, QColor(AppTheme::kLightIndigo), indigo};
}

// These words become the "look" property that apply() sets on the display and both labels, so any
// style rule selecting on that property has to use the same spelling.
const char* lookName(ScanResultDisplay::Look look) {
    switch (look) {
    case ScanResultDisplay::Look::recorded:
        return "recorded";
    case ScanResultDisplay::Look::alreadyRecorded:
        return "already";
    case ScanResultDisplay::Look::refused:
        return "refused";
    case ScanResultDisplay::Look::idle:
        break;
    }
    return "idle";
}

} // namespace

ScanResultDisplay::ScanResultDisplay(AppState& state, Options options, QWidget* parent)
    : QFrame(parent)
    , m_state(state)
    , m_options(options)
    , m_idleTitle(tr("Place card on reader"))
    , m_idleSubtitle(tr("NFC Scanning Active")) {
    setObjectName(QStringLiteral("scanResult"));
    setProperty("scanResult", true);
    setAttribute(Qt::WA_StyledBackground, true);
    if (m_options.withCardInput) {
        // Created before m_content: later siblings are stacked on top, which is what puts the
        // result over the field.
        m_input = new CardField(this);
        m_input->setObjectName(QStringLiteral("cardInput"));
        m_input->setPlaceholderText(QString());
        // The field's focus changes are watched from here because the focus look belongs to the
        // display, not to the field.
        m_input->installEventFilter(this);
    }

    // What is shown lies over the field and lets the pointer through, so a click anywhere on the
    // display lands in the field.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("scanResultContent"));
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(16);
    m_icon = new QLabel(m_content);
    m_icon->setObjectName(QStringLiteral("decorIcon"));
    m_icon->setScaledContents(true);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_photo = new PersonPhoto({.size = 72}, m_content);
    m_photo->setObjectName(QStringLiteral("scanResultPhoto"));
    row->addWidget(m_photo, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addStretch(1);
    m_title = new ElidedLabel(m_content, 2);
    m_title->setObjectName(QStringLiteral("scanResultTitle"));
    column->addWidget(m_title);
    m_detail = new ElidedLabel(m_content);
    m_detail->setObjectName(QStringLiteral("scanResultDetail"));
    column->addWidget(m_detail);
    column->addStretch(1);
    row->addLayout(column, 1);

    m_glow = new GlowRing(this, 20);
    // The glow lights the gaps around the result, never the service bar above it or past the cards.
    m_glow->keepToOwnArea(true);
    setGlowOpacity(0.2);

    m_expiry.setSingleShot(true);
    // The look and the copied outcome are reset together before the redraw, so apply() finds a
    // matching pair.
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        m_shown.reset();
        m_look = Look::idle;
        apply();
    });
    // Outcomes from before this display existed were told where they happened.
    if (m_state.lastOutcome()) {
        m_seenSerial = m_state.lastOutcome()->serial;
    }
    connect(&m_state.scanDesk(), &ScanDesk::outcomeChanged, this, &ScanResultDisplay::refresh);
    setFixedHeight(kHeight);
    apply();
}

ScanResultDisplay::Look ScanResultDisplay::lookFor(const ScanOutcome& outcome) {
    switch (outcome.kind) {
    case ScanOutcome::Kind::recorded:
        return Look::recorded;
    case ScanOutcome::Kind::alreadyRecorded:
        return Look::alreadyRecorded;
    case ScanOutcome::Kind::refused:
        break;
    }
    return Look::refused;
}

// Joins the parts that are present with a middle dot, so an offline check-in without a stamped
// time reads "Checked in · saved — will upload", followed by the church if there is one. A refusal
// returns early with its card line instead.
QString ScanResultDisplay::detailText(const ScanOutcome& outcome) {
    QStringList parts;
    switch (outcome.kind) {
    case ScanOutcome::Kind::recorded:
        parts << (outcome.card == ScanOutcome::registrationLabel()    ? tr("Visitor registered")
                  : outcome.card == ScanOutcome::manualCheckInLabel() ? tr("Checked in by hand")
                                                                      : tr("Checked in"));
        if (outcome.savedOffline) {
            parts << tr("saved \u2014 will upload");
        }
        // Month and day are not padded but the time is: 9 March at five past nine gives "3/9", the
        // year, then "09:05".
        if (outcome.stampedAt) {
            const QDate day = portalDate(*outcome.stampedAt);
            parts << tr("for %1/%2/%3 %4")
                         .arg(day.month())
                         .arg(day.day())
                         .arg(day.year())
                         .arg(portalTime(*outcome.stampedAt).toString(QStringLiteral("HH:mm")));
        }
        if (!outcome.church.isEmpty()) {
            parts << outcome.church;
        }
        // A card read in another number format than this PC's says under which number it went.
        if (!outcome.message.isEmpty()) {
            parts << outcome.message;
        }
        break;
    case ScanOutcome::Kind::alreadyRecorded:
        parts << outcome.message;
        break;
    case ScanOutcome::Kind::refused:
        // An empty result makes apply() hide the detail line, leaving just the reason in the
        // title.
        if (outcome.card.isEmpty()) {
            return {};
        }
        return outcome.isHandMade() ? outcome.card : tr("Card: %1").arg(outcome.card);
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

// Safe to call repeatedly: an outcome with a known serial changes nothing and does not prolong its
// time. When the hub has no outcome, just a shown refusal is cleared; a success or "already"
// result stays until its own timer ends.
void ScanResultDisplay::refresh() {
    const std::optional<ScanOutcome>& outcome = m_state.lastOutcome();
    if (!outcome) {
        // A refusal dismissed by the usher goes from the display too.
        if (m_shown && m_shown->kind == ScanOutcome::Kind::refused) {
            m_expiry.stop();
            m_shown.reset();
            m_look = Look::idle;
            apply();
        }
        return;
    }
    if (outcome->serial == m_seenSerial) {
        return;
    }
    m_seenSerial = outcome->serial;
    // A copy, because the result stays on show after the hub has cleared or replaced its own
    // outcome.
    m_shown = *outcome;
    m_look = lookFor(*outcome);
    // Starting a running timer restarts it, so the newer outcome gets its full time and not the
    // remainder of the previous one.
    m_expiry.start(m_look == Look::recorded          ? m_options.recordedDuration
                   : m_look == Look::alreadyRecorded ? m_options.alreadyDuration
                                                     : m_options.refusedDuration);
    apply();
}

void ScanResultDisplay::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    // The height depends on the compact flag alone, 132 or 104, never on the look. apply() then
    // shrinks the photo from 72 to 56 and the icon from 52 to 40, and drops the idle subtitle.
    setFixedHeight(compact ? kCompactHeight : kHeight);
    apply();
}

void ScanResultDisplay::setIdleText(const QString& title, const QString& subtitle) {
    if (title == m_idleTitle && subtitle == m_idleSubtitle) {
        return;
    }
    m_idleTitle = title;
    m_idleSubtitle = subtitle;
    // During a result the new words are just stored; the expiry's apply() picks them up.
    if (m_look == Look::idle) {
        apply();
    }
}

// The opacity is remembered in each look but used in idle only. With 0.2 passed during a result,
// the ring is drawn at 0.5 and goes back to 0.2 once the display is idle.
void ScanResultDisplay::setGlowOpacity(qreal opacity) {
    m_glowOpacity = opacity;
    QColor glow = coloursOf(m_look).main;
    glow.setAlphaF(static_cast<float>(m_look == Look::idle ? opacity : 0.5));
    if (m_glow) {
        m_glow->setColour(glow);
    }
}

QString ScanResultDisplay::title() const {
    return m_title->fullText();
}

QString ScanResultDisplay::detail() const {
    return m_detail->fullText();
}

bool ScanResultDisplay::isDetailShown() const {
    // Asks whether the label itself was hidden, not whether it is on screen, so the answer also
    // holds while the display or its window is not visible.
    return !m_detail->isHidden();
}

// Redraws the whole display from m_look, m_shown, the idle texts and the compact flag. In a look
// other than idle, m_shown must hold an outcome, as it is dereferenced unchecked.
void ScanResultDisplay::apply() {
    const StatusColours colours = coloursOf(m_look);
    QString title;
    QString detail;
    QString icon;
    bool face = false;
    switch (m_look) {
    case Look::idle:
        icon = QStringLiteral("contactless");
        title = m_idleTitle;
        detail = m_compact ? QString() : m_idleSubtitle;
        break;
    case Look::recorded:
    case Look::alreadyRecorded:
        face = true;
        title = m_shown->name.isEmpty() ? tr("Unknown") : m_shown->name;
        detail = detailText(*m_shown);
        break;
    case Look::refused:
        icon = QStringLiteral("error");
        title = m_shown->message;
        detail = detailText(*m_shown);
        break;
    }
    const int side = m_compact ? 56 : 72;
    m_icon->setVisible(!face);
    m_photo->setVisible(face);
    if (face) {
        // A photo and the stand-in for a missing one are the same circle.
        m_photo->setLook({.size = static_cast<qreal>(side), .backgroundColor = Qt::white, .iconColor = colours.main});
        m_photo->setPhotoUrl(m_shown->photoUrl);
    } else {
        const int iconSide = m_compact ? 40 : 52;
        m_icon->setFixedSize(iconSide, iconSide);
        m_icon->setPixmap(MaterialIcons::pixmap(icon, colours.main, iconSide, 2.0));
    }
    const QString name = QString::fromLatin1(lookName(m_look));
    // Style rules that depend on a property are not re-evaluated when it changes, so each part is
    // repolished after its properties are set.
    for (QWidget* part :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_detail)}) {
        part->setProperty("look", name);
        part->setProperty("compact", m_compact);
        AppTheme::repolish(part);
    }
    m_title->setFullText(title);
    m_detail->setFullText(detail);
    // A hidden label takes no room in the column, so the title is centred between the two
    // stretches when there is no detail.
    m_detail->setVisible(!detail.isEmpty());
    setToolTip(detail.isEmpty() ? title : title + QLatin1Char('\n') + detail);
    if (m_glow) {
        m_glow->invalidate();
    }
    // Passes the stored opacity through again because the ring's colour and strength depend on the
    // look that was just applied.
    setGlowOpacity(m_glowOpacity);
    updateFocusLook();
    // Sent at the end of each apply(), so listeners also hear of a compact or idle-text change
    // where look() is the same as before.
    Q_EMIT lookChanged();
}

void ScanResultDisplay::updateFocusLook() {
    const bool focused = m_input && m_input->hasFocus();
    // On the first call the property does not exist yet, so it is written even though false equals
    // the initial m_focusLook. After that, an unchanged focus skips the repolish.
    if (focused != m_focusLook || property("focused").isNull()) {
        m_focusLook = focused;
        setProperty("focused", focused);
        AppTheme::repolish(this);
    }
}

bool ScanResultDisplay::eventFilter(QObject* watched, QEvent* event) {
    // The event is just observed and still reaches the field; the new state is read from
    // hasFocus().
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        updateFocusLook();
    }
    return QFrame::eventFilter(watched, event);
}

// The field and the content share the same rectangle, which a row or column layout cannot do, so
// both are placed by hand at each resize.
void ScanResultDisplay::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (m_input) {
        m_input->setGeometry(rect());
    }
    m_content->setGeometry(rect());
}

} // namespace pewmark
