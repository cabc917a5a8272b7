#pragma once

#ifdef PEWMARK_HAVE_PULSE

#include "platform/sound_output.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

struct pa_simple;

namespace pewmark {

// PulseAudio's simple API (also served by PipeWire). Its calls block, so they run on a thread of
// this object's own: play() hands the file over and returns. The connection is made on the first
// sound and kept; with no sound server (a CI machine, a PC without audio) the attempt fails at
// once and is retried no more often than every few seconds, silently.
class PulseSoundOutput final : public SoundOutput {
public:
    PulseSoundOutput();
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput&) = delete;
    PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

    void play(const QByteArray& wav) override;
    // 8- or 16-bit PCM, one or two channels, 8 to 48 kHz.
    bool accepts(const QByteArray& wav) const override;
    static bool takes(const QByteArray& wav);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Only the newest sound waits: one that could not start in time is not worth playing late.
    std::optional<QByteArray> m_next;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace pewmark

#endif
