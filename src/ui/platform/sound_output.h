#pragma once

#include <QByteArray>

#include <memory>

namespace pewmark {

// Where the door's result sounds go: the system's own playback, started from a WAV file held in
// memory. play() returns at once and never waits for the device, so a sound can never hold a scan
// up; a sound still playing may be cut short by the next. A PC without a sound device (or a build
// without a backend) plays nothing and reports no error.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    virtual void play(const QByteArray& wav) = 0;
    // Whether this output plays `wav` as it is (its container and sample format).
    virtual bool accepts(const QByteArray& wav) const = 0;

    // winmm on Windows, PulseAudio on Linux when the build found it, else silence.
    static std::unique_ptr<SoundOutput> createDefault();
};

// Plays nothing: the build has no backend for this system.
class SilentSoundOutput final : public SoundOutput {
public:
    void play(const QByteArray&) override {}
    bool accepts(const QByteArray& wav) const override;
};

} // namespace pewmark
