/*
 * Turns the state of the people directory into one line of text with a spinner or an icon, plus a
 * button that starts a download. describe is a pure decision from status and error to a Look, and
 * refresh reads both from the app state and applies that Look to the widgets. The signals
 * connected in the constructor and a language change all lead to refresh, which computes
 * everything anew, so their order does not matter. Only the kind is remembered between calls.
 */
#include "widgets/directory_status_line.h"

#include "platform/app_language.h"
#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/attendance_format.h"
#include "widgets/elided_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <algorithm>

namespace pewmark {

namespace {

// Groups digits the way the app's chosen language does, such as 45,000 in English.
QString count(std::int64_t value) {
    return AppLanguage::locale().toString(static_cast<qlonglong>(value));
}

} // namespace

DirectoryStatusLine::Look DirectoryStatusLine::describe(const PeopleDirectoryStatus& status,
                                                        const std::optional<QString>& error) {
    Look look;
    // The order of these checks is the priority: a running update hides an earlier error, and an
    // error hides the cached count.
    if (status.isUpdating) {
        look.kind = Kind::updating;
        // The received number is capped at the total, so the text cannot read 105 / 100 when more
        // arrives than was announced.
        look.text = status.total > 0 ? tr("Updating people directory %1 / %2")
                                           .arg(count(std::min(status.received, status.total)), count(status.total))
                                     : tr("Updating people directory…");
        // Guards the division; with no total yet, progress stays empty. 45,000 of 100,000 gives
        // 0.45.
        if (status.total > 0) {
            look.progress =
                std::clamp(static_cast<qreal>(status.received) / static_cast<qreal>(status.total), 0.0, 1.0);
        }
        return look;
    }
    if (error) {
        look.kind = Kind::error;
        look.text = *error;
        return look;
    }
    if (!status.updatedAt) {
        // The kind stays quiet: an empty cache is not reported as an error.
        look.text = tr("People directory not downloaded yet: cards are recognised only online");
        return look;
    }
    const QString updated = AttendanceFormat::formatTime(*status.updatedAt);
    // The number passed to tr only selects the plural form, hence the narrowing to int; the digits
    // shown come from the full value through count. Zero takes the plural branch as well.
    look.text = status.cachedCount == 1
                    ? tr("1 person available offline · updated %1").arg(updated)
                    : tr("%1 people available offline · updated %2", nullptr, static_cast<int>(status.cachedCount))
                          .arg(count(status.cachedCount), updated);
    return look;
}

DirectoryStatusLine::DirectoryStatusLine(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state) {
    setObjectName(QStringLiteral("directoryStatusLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The spinner and the icon after it share the start of the row; refresh shows one and hides
    // the other.
    m_progress = new CircularProgress(12, this);
    m_progress->setObjectName(QStringLiteral("directoryStatusProgress"));
    m_progress->setStrokeWidth(2);
    const StatusColours info = AppTheme::status(StatusKind::info);
    m_progress->setColours(info.main, info.light);
    row->addWidget(m_progress);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(14, 14);
    row->addWidget(m_icon);
    m_text = new ElidedLabel(this);
    m_text->setObjectName(QStringLiteral("directoryStatusText"));
    AppTheme::setTextRole(m_text, TextRole::bodySmall);
    // Its full width when there is room, cut with an ellipsis when there is not.
    m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);
    m_refreshNow = new QPushButton(tr("Refresh now"), this);
    m_refreshNow->setObjectName(QStringLiteral("directoryRefreshNow"));
    AppTheme::setButtonKind(m_refreshNow, AppTheme::ButtonKind::text);
    m_refreshNow->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_refreshNow);
    // Nothing here waits for the download; the line redraws when the signals below fire.
    connect(m_refreshNow, &QPushButton::clicked, this, [this] { auto refresh = m_state.syncPeopleCache(); });
    connect(&m_state.peopleSearch(), &PeopleSearchState::directoryStatusChanged, this, &DirectoryStatusLine::refresh);
    connect(&m_state.peopleSearch(), &PeopleSearchState::changed, this, &DirectoryStatusLine::refresh);
    // Needed because refresh enables the button only while online.
    connect(&m_state.connectivityService(), &ConnectivityService::changed, this, &DirectoryStatusLine::refresh);
    // Comes last, since it writes to all the widgets created above.
    refresh();
}

QSize DirectoryStatusLine::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // A layout leaves hidden widgets out of its hint, so the button's height is added by hand; its
    // own hint is available even while it is hidden.
    hint.setHeight(std::max(hint.height(), m_refreshNow->sizeHint().height()));
    return hint;
}

QSize DirectoryStatusLine::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    hint.setHeight(std::max(hint.height(), m_refreshNow->sizeHint().height()));
    return hint;
}

void DirectoryStatusLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // refresh translates the status text again but never touches the button's caption, so that
        // is set here.
        m_refreshNow->setText(tr("Refresh now"));
        refresh();
    }
}

QString DirectoryStatusLine::text() const {
    return m_text->fullText();
}

void DirectoryStatusLine::refresh() {
    const Look look = describe(m_state.peopleDirectoryStatus(), m_state.peopleDirectoryError());
    m_kind = look.kind;
    if (m_text->fullText() != look.text) {
        // The tooltip is set after the text because setFullText sets the tooltip itself and would
        // overwrite it.
        m_text->setFullText(look.text);
        m_text->setToolTip(look.text);
    }
    const StatusColours colours = AppTheme::status(look.kind == Kind::error ? StatusKind::error : StatusKind::info);
    // Indexed by Kind, so the entries must keep the enum's order.
    static const char* const kKinds[] = {"quiet", "updating", "error"};
    const QString kind = QLatin1String(kKinds[static_cast<int>(look.kind)]);
    // A style sheet does not pick up a changed property by itself, so the label is repolished, but
    // only when the kind differs. The property is unset at first, so the first call applies it.
    if (m_text->property("directoryKind").toString() != kind) {
        m_text->setProperty("directoryKind", kind);
        AppTheme::repolish(m_text);
    }
    m_progress->setVisible(look.kind == Kind::updating);
    m_progress->setValue(look.progress);
    m_icon->setVisible(look.kind != Kind::updating);
    m_refreshNow->setVisible(look.kind != Kind::updating);
    m_refreshNow->setEnabled(m_state.isOnline());
    // The icon is hidden during an update, so no pixmap is made then; the 14 matches the label's
    // fixed size.
    if (look.kind != Kind::updating) {
        const QString icon = look.kind == Kind::error ? QStringLiteral("error_outline") : QStringLiteral("people");
        const QColor iconColour = look.kind == Kind::error ? colours.main : QColor(AppTheme::kTextGrey);
        m_icon->setPixmap(MaterialIcons::pixmap(icon, iconColour, 14, devicePixelRatioF()));
    }
}

} // namespace pewmark
