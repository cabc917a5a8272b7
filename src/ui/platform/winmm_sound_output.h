#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/sound_output.h"

#include <optional>

namespace pewmark {

// The Windows playback: winmm's PlaySoundW straight from the file in memory, asynchronously. The
// call returns at once and the system plays the sound on its own thread; the file is kept alive
// here until the next sound (or this object's end) stops it.
class WinmmSoundOutput final : public SoundOutput {
public:
    WinmmSoundOutput() = default;
    ~WinmmSoundOutput() override;
    WinmmSoundOutput(const WinmmSoundOutput&) = delete;
    WinmmSoundOutput& operator=(const WinmmSoundOutput&) = delete;

    void play(const QByteArray& wav) override;
    // PCM as PlaySound's wave mapper takes it: 8- or 16-bit, one or two channels.
    bool accepts(const QByteArray& wav) const override;
    // Whether this PC's wave device would open the file's format; none when it has no device.
    static std::optional<bool> deviceTakes(const QByteArray& wav);

private:
    QByteArray m_playing;
};

} // namespace pewmark

#endif
