/*
 * Plays a WAV file from memory through winmm and answers whether its format would play at all.
 * Playing, accepting and asking the device each begin by parsing the header, so bytes that are no
 * readable WAV go no further.
 */
#include "platform/winmm_sound_output.h"

#ifdef Q_OS_WIN

#include "platform/wav_file.h"

#include <windows.h>

#include <mmsystem.h>

namespace pewmark {

WinmmSoundOutput::~WinmmSoundOutput() {
    // Stops a sound still playing before its memory goes.
    PlaySoundW(nullptr, nullptr, 0);
}

void WinmmSoundOutput::play(const QByteArray& wav) {
    if (!accepts(wav)) {
        return;
    }
    // The playing sound reads m_playing: stop it before the buffer is replaced.
    PlaySoundW(nullptr, nullptr, 0);
    m_playing = wav;
    PlaySoundW(reinterpret_cast<LPCWSTR>(m_playing.constData()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

bool WinmmSoundOutput::accepts(const QByteArray& wav) const {
    const std::optional<WavFile> file = WavFile::parse(wav);
    return file && file->channels <= 2;
}

std::optional<bool> WinmmSoundOutput::deviceTakes(const QByteArray& wav) {
    const std::optional<WavFile> file = WavFile::parse(wav);
    if (!file) {
        return false;
    }
    if (waveOutGetNumDevs() == 0) {
        return std::nullopt;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(file->channels);
    format.nSamplesPerSec = static_cast<DWORD>(file->sampleRate);
    format.wBitsPerSample = static_cast<WORD>(file->bitsPerSample);
    // One frame holds a sample of every channel: 2 channels of 16 bits make 4 bytes, so 44,100
    // frames a second need 176,400 bytes.
    format.nBlockAlign = static_cast<WORD>(file->channels * file->bitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    // WAVE_FORMAT_QUERY only asks: no device is opened, so there is no handle to receive or close.
    const MMRESULT result = waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY);
    // A missing device says nothing about the format, so it gives no answer rather than false.
    if (result == MMSYSERR_NODRIVER || result == MMSYSERR_BADDEVICEID) {
        return std::nullopt;
    }
    return result == MMSYSERR_NOERROR;
}

} // namespace pewmark

#endif
