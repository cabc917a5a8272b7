/*
 * Picks the playback backend at compile time, Windows before PulseAudio before silence, and lets
 * the silent backend accept whatever WavFile can parse, though it plays nothing.
 */
#include "platform/sound_output.h"

#include "platform/pulse_sound_output.h"
#include "platform/wav_file.h"
#include "platform/winmm_sound_output.h"

namespace pewmark {

bool SilentSoundOutput::accepts(const QByteArray& wav) const {
    return WavFile::parse(wav).has_value();
}

std::unique_ptr<SoundOutput> SoundOutput::createDefault() {
#if defined(Q_OS_WIN)
    return std::make_unique<WinmmSoundOutput>();
#elif defined(PEWMARK_HAVE_PULSE)
    return std::make_unique<PulseSoundOutput>();
#else
    return std::make_unique<SilentSoundOutput>();
#endif
}

} // namespace pewmark
