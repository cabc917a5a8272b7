/*
 * Slides a card for the latest check-in open and shut by animating the widget's fixed height.
 * setRecord() refills the card when the record is a different one and starts the animation when
 * visibility changes; the finished handler hides the widget or corrects its height. m_revealHeight
 * is the height now, m_isShowing the state being moved to, and openHeight() the target, measured
 * afresh because it depends on the wrapped name.
 */
#include "widgets/recent_scan_hero.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/attendance_format.h"
#include "widgets/elided_label.h"
#include "widgets/person_photo.h"

#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace pewmark {

namespace {

constexpr int kFace = 120;
constexpr int kFaceBorder = 4;

// Alpha runs from 0 to 255, so 102 is 40 percent and 77 about 30.
QColor greenAt(int alpha) {
    QColor colour = AppTheme::status(StatusKind::success).main;
    colour.setAlpha(alpha);
    return colour;
}

QWidget* successPill(QWidget* parent) {
    auto* pill = new QFrame(parent);
    pill->setObjectName(QStringLiteral("successPill"));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    auto* icon = new QLabel(pill);
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("check"), Qt::white, 16, pill->devicePixelRatioF()));
    row->addWidget(icon);
    auto* text = new QLabel(QStringLiteral("CHECK-IN SUCCESS"), pill);
    text->setObjectName(QStringLiteral("successPillText"));
    row->addWidget(text);
    return pill;
}

} // namespace

RecentScanHero::RecentScanHero(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("recentScanHero"));
    auto* layout = new QVBoxLayout(this);
    // 12 px below the card, and room for the glow around it.
    layout->setContentsMargins(6, 6, 6, 12);
    buildCard();
    layout->addWidget(m_card);
    setRevealHeight(0);
    m_animation = new QPropertyAnimation(this, "revealHeight", this);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        // The widget is hidden only after it has shrunk, or the closing would not be seen.
        if (!m_isShowing) {
            hide();
        } else if (m_revealHeight != openHeight()) {
            // The width may have changed during the animation, and with it the name's line count,
            // so the end value can be out of date.
            setRevealHeight(openHeight());
        }
    });
    hide();
}

// Without a record the card keeps its old content while it closes. The record is told apart by id
// and time together, so the same one given again refills nothing.
void RecentScanHero::setRecord(const std::optional<AttendanceRecord>& record, bool isVisible) {
    const bool show = isVisible && record.has_value();
    if (record && (record->id() != m_recordId || record->time().millisecondsSinceEpoch() != m_recordMs)) {
        // Comes before m_isShowing changes: on a card that is closed, fill() starts no animation
        // and the code below opens it at the new content's height. On an open card fill() animates
        // to the new height itself.
        fill(*record);
    }
    if (show == m_isShowing) {
        return;
    }
    m_isShowing = show;
    if (show) {
        // Qualified because the local variable show hides the method's name.
        QWidget::show();
        animateTo(openHeight());
    } else {
        animateTo(0);
    }
}

int RecentScanHero::openHeight() {
    // Lay the card out at the width it has now first: the name's line count depends on it.
    layout()->activate();
    return layout()->sizeHint().height();
}

// The step the animation repeats; fixing the height makes the layout around the widget follow.
void RecentScanHero::setRevealHeight(int height) {
    m_revealHeight = height;
    setFixedHeight(height);
}

void RecentScanHero::animateTo(int height) {
    m_animation->stop();
    // Starts from the present height, not from an end, so a card told to close when half open
    // turns back without a jump.
    m_animation->setStartValue(m_revealHeight);
    m_animation->setEndValue(height);
    m_animation->start();
}

void RecentScanHero::resizeEvent(QResizeEvent* event) {
    // While the animation runs the height is left to it and its finished handler. The comparison
    // with openHeight() also ends the loop, since setting the height brings another resize event.
    QWidget::resizeEvent(event);
    // A name that wraps onto a second line at the new width needs a taller card.
    if (m_isShowing && m_animation->state() != QAbstractAnimation::Running && m_revealHeight != openHeight()) {
        setRevealHeight(openHeight());
    }
}

// The card is built once and refilled for each record: a child created while the card is shown
// would start hidden, and the card would open to the height of its margins alone.
void RecentScanHero::buildCard() {
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("heroCard"));
    auto* glow = new QGraphicsDropShadowEffect(m_card);
    glow->setColor(greenAt(102));
    glow->setBlurRadius(20);
    glow->setOffset(0, 0);
    m_card->setGraphicsEffect(glow);

    auto* row = new QHBoxLayout(m_card);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);

    m_face = new QFrame(m_card);
    m_face->setObjectName(QStringLiteral("heroFace"));
    // The border lies outside the photo: 120 + 2 * 4 = 128, with the photo moved in by 4 on both
    // axes.
    const int ring = kFace + 2 * kFaceBorder;
    m_face->setFixedSize(ring, ring);
    m_photo = new PersonPhoto({.size = kFace,
                               .backgroundColor = AppTheme::status(StatusKind::success).light,
                               .iconColor = AppTheme::status(StatusKind::success).main,
                               .showLoadingIndicator = true},
                              m_face);
    m_photo->move(kFaceBorder, kFaceBorder);
    // Kept as a member because fill() turns it off for a person without a photo.
    m_faceGlow = new QGraphicsDropShadowEffect(m_face);
    m_faceGlow->setColor(greenAt(77));
    m_faceGlow->setBlurRadius(12);
    m_faceGlow->setOffset(0, 0);
    m_face->setGraphicsEffect(m_faceGlow);
    m_faceIcon = new QLabel(m_face);
    m_faceIcon->setPixmap(MaterialIcons::pixmap(QStringLiteral("person"), AppTheme::status(StatusKind::success).main,
                                                72, devicePixelRatioF()));
    // Covers the whole ring, in the same place as the photo; fill() shows one of the two.
    m_faceIcon->setGeometry(0, 0, ring, ring);
    m_faceIcon->setAlignment(Qt::AlignCenter);
    m_faceIcon->setObjectName(QStringLiteral("decorIcon"));
    row->addWidget(m_face, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(successPill(m_card), 0, Qt::AlignLeft);
    // May take two lines, which is why the card's height varies with the name and the width.
    m_name = new ElidedLabel(m_card, 2);
    m_name->setObjectName(QStringLiteral("heroName"));
    column->addWidget(m_name);
    m_method = new QLabel(m_card);
    m_method->setObjectName(QStringLiteral("heroMethod"));
    column->addWidget(m_method);
    m_church = new ElidedLabel(m_card);
    m_church->setObjectName(QStringLiteral("heroChurch"));
    column->addWidget(m_church);
    // The stretch gives the text column all the width the face leaves.
    row->addLayout(column, 1);
}

void RecentScanHero::fill(const AttendanceRecord& record) {
    // Stored for setRecord() to compare the next record with.
    m_recordId = record.id();
    m_recordMs = record.time().millisecondsSinceEpoch();
    const Person& person = record.people();
    // An empty address counts as no photo, the same as a missing one.
    const bool hasPhoto = person.photoUrl() && !person.photoUrl()->isEmpty();
    // With a photo: the picture inside the ring, glowing; without: a person icon in the ring.
    m_photo->setVisible(hasPhoto);
    m_photo->setPhotoUrl(hasPhoto ? person.photoUrl() : std::nullopt);
    m_faceGlow->setEnabled(hasPhoto);
    m_faceIcon->setVisible(!hasPhoto);
    m_name->setFullText(AttendanceFormat::displayName(person));
    m_method->setText(AttendanceFormat::formatCheckInMethod(record.checkInMethod()));
    m_church->setFullText(
        QStringLiteral("⛪ %1%2").arg(AttendanceFormat::homeCongregation(record),
                                     record.isVisitingCongregation() ? QStringLiteral(" · visiting") : QString()));
    // The new name may need more or fewer lines than the last. A closed or closing card is left
    // alone, or it would open again.
    if (m_isShowing) {
        animateTo(openHeight());
    }
}

} // namespace pewmark
