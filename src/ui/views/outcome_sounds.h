#pragma once

#include "state/app_state.h"
#include "widgets/new_outcome.h"

#include <QByteArray>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace pewmark {

class Preferences;
class SoundOutput;

// The sound of each scan result, heard before the screen is looked at: one sound each for
// recorded, already in and refused. It follows the state hub's outcome and plays a new one once,
// straight away (the output never waits). Mute and volume are the user's, kept in the preferences,
// with the choice of a colour flash over the window that goes with them.
class OutcomeSounds : public QObject {
    Q_OBJECT
public:
    enum class Sound { recorded, alreadyIn, refused };

    static constexpr const char* mutedKey = "sound_muted";
    static constexpr const char* volumeKey = "sound_volume";
    // Whether each result also washes the window in its colour (off by default).
    static constexpr const char* flashKey = "result_flash";
    static constexpr int kDefaultVolume = 80;

    // The output must outlive this object unless it is shared.
    OutcomeSounds(Preferences& preferences, std::shared_ptr<SoundOutput> output, QObject* parent = nullptr);

    // The sound an outcome is told with.
    static Sound soundFor(const ScanOutcome& outcome);
    // The bundled WAV file of a sound.
    static QByteArray wav(Sound sound);

    // Plays the outcome's sound when it is a new one; outcomes from before the first call are not
    // played (a window built after a scan does not replay it).
    void follow(const std::optional<ScanOutcome>& outcome);
    void play(Sound sound);

    // Reads mute and volume from the preferences; until it has, the defaults hold.
    QCoro::Task<> load();
    bool isMuted() const { return m_muted; }
    int volume() const { return m_volume; }
    bool isWindowFlashOn() const { return m_flash; }
    // Both are saved in the background; a failed save keeps the new value for this run.
    void setMuted(bool muted);
    void setVolume(int volume);
    void setWindowFlash(bool on);

Q_SIGNALS:
    void settingsChanged();

private:
    QCoro::Task<> save();

    Preferences& m_preferences;
    std::shared_ptr<SoundOutput> m_output;
    bool m_muted = false;
    int m_volume = kDefaultVolume;
    bool m_flash = false;
    NewOutcome m_newOutcome;
};

} // namespace pewmark
