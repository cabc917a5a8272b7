/*
 * Walks the chunks of an in-memory RIFF/WAVE file to find its PCM format and samples, then builds
 * on that result. Scaling the volume parses the bytes again to locate the samples, and the
 * duration is worked out from the parsed fields alone. Unusable input yields no value from parsing
 * and comes back unchanged from scaling.
 */
#include "platform/wav_file.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace pewmark {

namespace {

std::uint32_t u32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

std::uint16_t u16(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

std::optional<WavFile> WavFile::parse(const QByteArray& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.constData(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.constData() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WavFile wav;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const qsizetype size = u32(bytes, at + 4);
        const qsizetype body = at + 8;
        // Subtracting keeps the check free of overflow; the loop condition guarantees `body` is
        // within the file.
        if (size > bytes.size() - body) {
            return std::nullopt;
        }
        if (std::memcmp(bytes.constData() + at, "fmt ", 4) == 0) {
            if (size < 16 || u16(bytes, body) != 1) {
                return std::nullopt; // not PCM
            }
            wav.channels = u16(bytes, body + 2);
            // A rate above the int range turns negative here, so the check below rejects it.
            wav.sampleRate = static_cast<int>(u32(bytes, body + 4));
            wav.bitsPerSample = u16(bytes, body + 14);
            const int blockAlign = u16(bytes, body + 12);
            if (wav.channels < 1 || wav.sampleRate < 1 || (wav.bitsPerSample != 8 && wav.bitsPerSample != 16) ||
                blockAlign != wav.channels * wav.bitsPerSample / 8) {
                return std::nullopt;
            }
            haveFormat = true;
        } else if (std::memcmp(bytes.constData() + at, "data", 4) == 0) {
            // The format has to come before the samples, since the returned fields are filled from
            // it.
            if (!haveFormat || size == 0) {
                return std::nullopt;
            }
            wav.dataOffset = body;
            wav.dataSize = size;
            return wav;
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

QByteArray WavFile::withVolume(const QByteArray& bytes, int volume) {
    const std::optional<WavFile> wav = parse(bytes);
    if (!wav || wav->bitsPerSample != 16) {
        return bytes;
    }
    const int level = std::clamp(volume, 0, 100);
    // data() detaches the copy, so the caller's bytes keep their volume.
    QByteArray out = bytes;
    char* samples = out.data() + wav->dataOffset;
    // An odd last byte is left as it is.
    for (qsizetype i = 0; i + 1 < wav->dataSize; i += 2) {
        const qint16 sample = qFromLittleEndian<qint16>(samples + i);
        qToLittleEndian<qint16>(static_cast<qint16>(sample * level / 100), samples + i);
    }
    return out;
}

std::int64_t WavFile::durationMs() const {
    // Widened before multiplying: 44100 Hz, 2 channels, 16 bits give 176400 bytes per second, so
    // 88200 bytes last 500 ms.
    const std::int64_t bytesPerSecond = static_cast<std::int64_t>(sampleRate) * channels * bitsPerSample / 8;
    return bytesPerSecond > 0 ? static_cast<std::int64_t>(dataSize) * 1000 / bytesPerSecond : 0;
}

} // namespace pewmark
