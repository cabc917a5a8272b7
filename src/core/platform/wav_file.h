#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace pewmark {

// The parts of a RIFF/WAVE file that a playback path needs: uncompressed PCM only, the one form
// the app's own sounds take and every output here plays.
struct WavFile {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    // Where the samples start in the file and how many bytes of them there are.
    qsizetype dataOffset = 0;
    qsizetype dataSize = 0;

    // None for anything that is not a whole, well-formed PCM WAVE file (truncated chunks, a
    // compressed format, 0 channels, a data chunk running past the end).
    static std::optional<WavFile> parse(const QByteArray& bytes);

    // The same file with 16-bit samples scaled to `volume` (0 to 100; other widths are returned as
    // they are). Playback paths have no volume of their own that leaves the PC's volume alone.
    static QByteArray withVolume(const QByteArray& bytes, int volume);

    std::int64_t durationMs() const;
};

} // namespace pewmark
