#include "platform/pulse_sound_output.h"

#ifdef PEWMARK_HAVE_PULSE

#include "platform/wav_file.h"

#include <QLoggingCategory>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>

namespace pewmark {

namespace {

// Straight into Qt's logging, which any thread may use; trace()'s route belongs to the UI thread.
Q_LOGGING_CATEGORY(lcSound, "pewmark.sound")

// After a failed connection, sounds are skipped for this long before trying again.
constexpr auto kRetryAfter = std::chrono::seconds(5);

struct Format {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    bool operator==(const Format&) const = default;
};

} // namespace

PulseSoundOutput::PulseSoundOutput()
    : m_thread([this] { run(); }) {}

PulseSoundOutput::~PulseSoundOutput() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void PulseSoundOutput::play(const QByteArray& wav) {
    if (!takes(wav)) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_next = wav;
    }
    m_wake.notify_one();
}

bool PulseSoundOutput::accepts(const QByteArray& wav) const {
    return takes(wav);
}

bool PulseSoundOutput::takes(const QByteArray& wav) {
    const std::optional<WavFile> file = WavFile::parse(wav);
    return file && file->channels <= 2 && file->sampleRate >= 8'000 && file->sampleRate <= 48'000;
}

void PulseSoundOutput::run() {
    pa_simple* stream = nullptr;
    Format format;
    std::chrono::steady_clock::time_point retryAt{};
    bool told = false;
    const auto open = [&](const Format& wanted) {
        pa_sample_spec spec{};
        spec.format = wanted.bits == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8;
        spec.channels = static_cast<std::uint8_t>(wanted.channels);
        spec.rate = static_cast<std::uint32_t>(wanted.rate);
        // A short target buffer: the default one holds two seconds, far past when the usher looks
        // up. 30 ms of sound is enough to play without gaps.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(30'000, &spec));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        stream = pa_simple_new(nullptr, "Pewmark Scanner", PA_STREAM_PLAYBACK, nullptr, "Scan result", &spec, nullptr,
                               &attr, &error);
        if (!stream) {
            retryAt = std::chrono::steady_clock::now() + kRetryAfter;
            if (!told) {
                // Once per run: a PC without a sound server stays silent without filling the log.
                qCInfo(lcSound).noquote() << QStringLiteral("No sound: %1").arg(QString::fromUtf8(pa_strerror(error)));
                told = true;
            }
            return;
        }
        format = wanted;
    };
    // Connected before the first scan, in the app's own sounds' format, so that sound starts at once.
    open(Format{1, 22'050, 16});
    for (;;) {
        QByteArray wav;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_next.has_value(); });
            if (m_stopping) {
                break;
            }
            wav = std::move(*m_next);
            m_next.reset();
        }
        const std::optional<WavFile> file = WavFile::parse(wav);
        if (!file) {
            continue;
        }
        const Format wanted{file->channels, file->sampleRate, file->bitsPerSample};
        if (stream && wanted != format) {
            pa_simple_free(stream);
            stream = nullptr;
        }
        if (!stream) {
            if (std::chrono::steady_clock::now() < retryAt) {
                continue;
            }
            open(wanted);
            if (!stream) {
                continue;
            }
        }
        // Written a few milliseconds at a time: a newer result cuts this sound short instead of
        // waiting for its end.
        const qsizetype chunk =
            static_cast<qsizetype>(file->sampleRate) * file->channels * file->bitsPerSample / 8 / 50;
        int error = 0;
        bool failed = false;
        bool cut = false;
        for (qsizetype at = 0; at < file->dataSize && !failed && !cut; at += chunk) {
            const qsizetype size = std::min(chunk, file->dataSize - at);
            failed = pa_simple_write(stream, wav.constData() + file->dataOffset + at, static_cast<std::size_t>(size),
                                     &error) < 0;
            const std::lock_guard lock(m_mutex);
            cut = m_stopping || m_next.has_value();
        }
        if (!failed) {
            failed = (cut ? pa_simple_flush(stream, &error) : pa_simple_drain(stream, &error)) < 0;
        }
        if (failed) {
            pa_simple_free(stream);
            stream = nullptr;
        }
    }
    if (stream) {
        pa_simple_free(stream);
    }
}

} // namespace pewmark

#endif
