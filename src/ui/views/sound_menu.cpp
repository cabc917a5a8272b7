/*
 * Builds the tool button and popup menu through which the user changes the scan sound settings. A
 * toggle or slider move goes straight to OutcomeSounds, whose settingsChanged signal brings
 * control back to redraw(), which copies the stored values into the widgets. The menu therefore
 * keeps no settings of its own, and changes made elsewhere, such as a finished load, show up the
 * same way.
 */
#include "views/sound_menu.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "views/outcome_sounds.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QWidgetAction>

namespace pewmark {

SoundMenu::SoundMenu(OutcomeSounds& sounds, QWidget* parent)
    : QToolButton(parent)
    , m_sounds(sounds) {
    setObjectName(QStringLiteral("soundButton"));
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(24, 24));
    setFixedSize(40, 40);
    // Keys typed while it has the focus must not open the menu behind the usher's back.
    setFocusPolicy(Qt::NoFocus);
    setPopupMode(QToolButton::InstantPopup);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("soundMenu"));
    // Created without text; redraw() supplies it, so the labels are set in one place for both the
    // first display and a language change.
    m_mute = menu->addAction(QString());
    m_mute->setObjectName(QStringLiteral("soundMuteAction"));
    m_mute->setCheckable(true);
    connect(m_mute, &QAction::toggled, this, [this](bool muted) { m_sounds.setMuted(muted); });

    auto* row = new QWidget(menu);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 6, 12, 6);
    m_volumeLabel = new QLabel(row);
    rowLayout->addWidget(m_volumeLabel);
    m_volume = new QSlider(Qt::Horizontal, row);
    m_volume->setObjectName(QStringLiteral("soundVolumeSlider"));
    // The same range that setVolume() clamps to, so each slider position is a level that can be
    // stored.
    m_volume->setRange(0, 100);
    m_volume->setMinimumWidth(140);
    rowLayout->addWidget(m_volume, 1);
    auto* slider = new QWidgetAction(menu);
    slider->setDefaultWidget(row);
    menu->addAction(slider);
    // Heard when let go, so the usher hears the level chosen.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) { m_sounds.setVolume(value); });
    // valueChanged has already stored the level by now, so the sample plays at the new volume.
    // While muted, play() stays silent here too. Changes made with the keyboard do not release the
    // handle and give no sample.
    connect(m_volume, &QSlider::sliderReleased, this, [this] { m_sounds.play(OutcomeSounds::Sound::recorded); });
    menu->addSeparator();
    m_flash = menu->addAction(QString());
    m_flash->setObjectName(QStringLiteral("resultFlashAction"));
    m_flash->setCheckable(true);
    connect(m_flash, &QAction::toggled, this, [this](bool on) { m_sounds.setWindowFlash(on); });
    setMenu(menu);

    connect(&m_sounds, &OutcomeSounds::settingsChanged, this, &SoundMenu::redraw);
    // Must come after the actions, label and slider exist, since redraw() uses them all.
    redraw();
}

void SoundMenu::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        redraw();
    }
}

void SoundMenu::redraw() {
    setAccessibleName(tr("Scan sounds"));
    m_mute->setText(tr("Mute scan sounds"));
    m_volumeLabel->setText(tr("Volume"));
    m_flash->setText(tr("Flash the window on each result"));
    // Volume 0 counts as silent, as it does in play(): with mute off and volume 0 the icon is
    // "volume_off" while the mute action stays unchecked.
    const bool silent = m_sounds.isMuted() || m_sounds.volume() == 0;
    setIcon(MaterialIcons::icon(silent ? QStringLiteral("volume_off") : QStringLiteral("volume_up"),
                                QColor(AppTheme::kBrandIndigo)));
    const QString tip = silent ? tr("Scan sounds off") : tr("Scan sounds on");
    setToolTip(tip);
    // The blockers keep a redraw one-way: setting a widget to the stored value does not call the
    // setters again. They last until the function returns.
    const QSignalBlocker muteBlock(m_mute);
    m_mute->setChecked(m_sounds.isMuted());
    const QSignalBlocker flashBlock(m_flash);
    m_flash->setChecked(m_sounds.isWindowFlashOn());
    const QSignalBlocker volumeBlock(m_volume);
    m_volume->setValue(m_sounds.volume());
}

} // namespace pewmark
