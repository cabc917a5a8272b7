#include "widgets/attendance_tile.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/attendance_format.h"
#include "widgets/elided_label.h"
#include "widgets/person_photo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace pewmark {

namespace {

QLabel* greyLabel(const QString& text, int pixelSize, QWidget* parent, bool italic = false) {
    auto* label = new ElidedLabel(parent);
    label->setFullText(text);
    label->setStyleSheet(QStringLiteral("color: #757575; font-size: %1px;%2")
                             .arg(pixelSize)
                             .arg(italic ? QStringLiteral(" font-style: italic;") : QString()));
    return label;
}

} // namespace

AttendanceTile::AttendanceTile(const AttendanceRecord& record, bool isCompact, std::function<void()> onDelete,
                               QWidget* parent)
    : QWidget(parent)
    , m_recordId(record.id())
    , m_isCompact(isCompact)
    , m_onDelete(std::move(onDelete)) {
    setObjectName(QStringLiteral("attendanceTile"));
    const int vertical = isCompact ? 2 : 4;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, vertical, 8, vertical);
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("attendanceTileFrame"));
    m_frame->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(m_frame);

    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(8, isCompact ? 4 : 8, 4, isCompact ? 4 : 8);
    row->setSpacing(0);

    const QColor primary(AppTheme::kBrandIndigo);
    auto* photo = new PersonPhoto(
        {.size = isCompact ? 56.0 : 72.0, .backgroundColor = QColor(AppTheme::kLightIndigo), .iconColor = primary},
        m_frame);
    photo->setPhotoUrl(record.people().photoUrl());
    row->addWidget(photo, 0, Qt::AlignVCenter);
    row->addSpacing(16);

    auto* first = new QVBoxLayout;
    first->setSpacing(2);
    auto* name = new ElidedLabel(m_frame, 2);
    name->setObjectName(QStringLiteral("tileName"));
    name->setStyleSheet(QStringLiteral("font-weight: 700; font-size: %1px; color: #212121;").arg(isCompact ? 14 : 18));
    name->setFullText(AttendanceFormat::displayName(record.people()));
    first->addWidget(name);
    first->addWidget(greyLabel(QStringLiteral("⛪ %1").arg(AttendanceFormat::homeCongregation(record)),
                               isCompact ? 10 : 12, m_frame));
    if (record.isVisitingCongregation()) {
        auto* visiting =
            greyLabel(QStringLiteral("visiting · %1").arg(record.service().congregation().congregationName()),
                      isCompact ? 9 : 11, m_frame, true);
        visiting->setObjectName(QStringLiteral("tileVisiting"));
        first->addWidget(visiting);
    }
    row->addLayout(first, 1);

    auto* method =
        greyLabel(AttendanceFormat::formatCheckInMethod(record.checkInMethod()), isCompact ? 11 : 13, m_frame);
    method->setObjectName(QStringLiteral("tileMethod"));
    row->addWidget(method, 1);

    auto* time = new ElidedLabel(m_frame, 2);
    time->setObjectName(QStringLiteral("tileTime"));
    time->setStyleSheet(QStringLiteral("color: #757575; font-size: %1px;").arg(isCompact ? 11 : 13));
    time->setFullText(AttendanceFormat::formatTime(record.time()));
    row->addWidget(time, 2);
    row->addSpacing(12);

    m_deleteButton = new QToolButton(m_frame);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setToolTip(QStringLiteral("Delete"));
    m_deleteButton->setCursor(Qt::PointingHandCursor);
    const int iconSide = isCompact ? 20 : 24;
    m_deleteButton->setIconSize(QSize(iconSide, iconSide));
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (canDelete(m_recordId, m_isOffline) && m_onDelete) {
            m_onDelete();
        }
    });
    row->addWidget(m_deleteButton, 0, Qt::AlignVCenter);

    setHighlighted(false);
    applyDeleteLook();
}

void AttendanceTile::setHighlighted(bool highlighted) {
    m_isHighlighted = highlighted;
    m_frame->setStyleSheet(highlighted
                               ? QStringLiteral("QFrame#attendanceTileFrame { background: rgba(200, 230, 201, 128); "
                                                "border: 1.5px solid #388E3C; border-radius: 12px; }")
                               : QStringLiteral("QFrame#attendanceTileFrame { background: transparent; "
                                                "border: 1.5px solid transparent; border-radius: 12px; }"));
}

void AttendanceTile::setOffline(bool offline) {
    if (offline == m_isOffline) {
        return;
    }
    m_isOffline = offline;
    applyDeleteLook();
}

void AttendanceTile::applyDeleteLook() {
    const bool active = canDelete(m_recordId, m_isOffline);
    const QColor colour = active ? QColor(AppTheme::kErrorRed) : QColor(AppTheme::kHintGrey);
    const QString name = m_isCompact ? QStringLiteral("delete_outline") : QStringLiteral("delete");
    m_deleteButton->setIcon(MaterialIcons::icon(name, colour));
    m_deleteButton->setEnabled(active);
}

} // namespace pewmark
