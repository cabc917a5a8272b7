#include "widgets/register_person_card.h"

#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace pewmark {

RegisterPersonCard::RegisterPersonCard(AppState& state, int buttonHeight,
                                       std::function<void(const QString&, const QString&)> onSubmit, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("registerPersonCard"));
    QVBoxLayout* layout = AppTheme::makeTitledCard(this, QStringLiteral("person_add"), tr("Register New Person"));

    m_fields = new QHBoxLayout;
    QBoxLayout* fields = m_fields;
    fields->setSpacing(8);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameInput"));
    m_name->setPlaceholderText(tr("Chinese Name *"));
    m_name->addAction(MaterialIcons::icon(QStringLiteral("person"), QColor(AppTheme::kTextGrey)),
                      QLineEdit::LeadingPosition);
    fields->addWidget(m_name, 1);
    m_phone = new QLineEdit(this);
    m_phone->setObjectName(QStringLiteral("phoneInput"));
    m_phone->setPlaceholderText(tr("Phone (Optional)"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->addAction(MaterialIcons::icon(QStringLiteral("phone"), QColor(AppTheme::kTextGrey)),
                       QLineEdit::LeadingPosition);
    fields->addWidget(m_phone, 1);
    layout->addLayout(fields);

    m_button = new QPushButton(MaterialIcons::icon(QStringLiteral("check_circle"), Qt::white),
                               tr("Register && Record Attendance"), this);
    m_button->setObjectName(QStringLiteral("registerButton"));
    m_button->ensurePolished();
    m_button->setFixedHeight(buttonHeight);
    layout->addWidget(m_button);

    connect(m_name, &QLineEdit::textEdited, this, &RegisterPersonCard::refresh);
    connect(m_name, &QLineEdit::returnPressed, this, [this] { m_phone->setFocus(Qt::OtherFocusReason); });
    // Enter in the phone field submits whatever the busy flag says; the button waits for it.
    connect(m_phone, &QLineEdit::returnPressed, this, [this] {
        if (m_state.selectedService() && !m_name->text().isEmpty()) {
            submit();
        }
    });
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_state.selectedService() && !m_state.isProcessingAttendance() && !m_name->text().isEmpty()) {
            submit();
        }
    });
    refresh();
}

// Both texts are copied before the callback runs, and the fields are emptied whatever it does,
// since it returns no result. The callers have already checked that there is a service and a name.
void RegisterPersonCard::submit() {
    const QString name = m_name->text();
    const QString phone = m_phone->text();
    if (m_onSubmit) {
        m_onSubmit(name, phone);
    }
    m_name->clear();
    m_phone->clear();
    m_name->clearFocus();
    m_phone->clearFocus();
    refresh();
}

void RegisterPersonCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After the layout pass that resized the card: changed inside it, the column kept the card's old
    // height. Decided then, from the width the card has by that time.
    if (!m_placeQueued) {
        m_placeQueued = true;
        QMetaObject::invokeMethod(this, &RegisterPersonCard::placeFields, Qt::QueuedConnection);
    }
}

void RegisterPersonCard::placeFields() {
    m_placeQueued = false;
    // What a field needs to show its hint whole: the text and what the field keeps around its text
    // (frame, padding, the icon in front).
    const auto needs = [](const QLineEdit* field) {
        QStyleOptionFrame option;
        option.initFrom(field);
        const int text =
            (field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field) - field->textMargins())
                .width();
        return field->fontMetrics().horizontalAdvance(field->placeholderText()) + field->width() - text + 2;
    };
    const int beside = needs(m_name) + needs(m_phone) + m_fields->spacing();
    // The card's own margins on both sides.
    const int room = width() - 2 * 16;
    // Back beside each other only with room to spare: the stacked fields are taller, which can bring
    // the column's scroll bar and take that room away again.
    constexpr int kSpare = 32;
    const bool stacked = m_fields->direction() == QBoxLayout::TopToBottom;
    const auto direction = room >= beside + (stacked ? kSpare : 0) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_fields->direction() != direction) {
        m_fields->setDirection(direction);
        updateGeometry();
    }
}

void RegisterPersonCard::refresh() {
    const bool hasService = m_state.selectedService().has_value();
    m_name->setEnabled(hasService);
    m_phone->setEnabled(hasService);
    m_button->setEnabled(hasService && !m_state.isProcessingAttendance() && !m_name->text().isEmpty());
}

} // namespace pewmark
