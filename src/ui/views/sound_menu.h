#pragma once

#include <QToolButton>

class QAction;
class QLabel;
class QSlider;

namespace pewmark {

class OutcomeSounds;

// The header's sound button: its icon says whether the result sounds are on; its menu mutes them,
// sets their volume and turns the window's colour flash on or off. All are kept for the next start.
class SoundMenu : public QToolButton {
    Q_OBJECT
public:
    explicit SoundMenu(OutcomeSounds& sounds, QWidget* parent = nullptr);

    QAction* muteAction() const { return m_mute; }
    QAction* flashAction() const { return m_flash; }
    QSlider* volumeSlider() const { return m_volume; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    OutcomeSounds& m_sounds;
    QAction* m_mute;
    QAction* m_flash;
    QSlider* m_volume;
    QLabel* m_volumeLabel;
};

} // namespace pewmark
