/*
 * Turns scan outcomes into sounds and holds the user's mute, volume and flash settings. An outcome
 * given to follow() is checked for being new, mapped to a sound and passed by play() to the output
 * at the chosen volume. The setters change the value in memory, emit settingsChanged and then
 * start a save; load() fills the same fields from the preferences.
 */
#include "views/outcome_sounds.h"

#include "platform/preferences.h"
#include "platform/sound_output.h"
#include "platform/trace.h"
#include "platform/wav_file.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace pewmark {

OutcomeSounds::OutcomeSounds(Preferences& preferences, std::shared_ptr<SoundOutput> output, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_output(std::move(output)) {}

OutcomeSounds::Sound OutcomeSounds::soundFor(const ScanOutcome& outcome) {
    switch (outcome.kind) {
    case ScanOutcome::Kind::recorded:
        return Sound::recorded;
    case ScanOutcome::Kind::alreadyRecorded:
        return Sound::alreadyIn;
    case ScanOutcome::Kind::refused:
        break;
    }
    return Sound::refused;
}

// Gives an empty array when the resource cannot be opened.
QByteArray OutcomeSounds::wav(Sound sound) {
    const char* name = sound == Sound::recorded    ? ":/assets/sounds/recorded.wav"
                       : sound == Sound::alreadyIn ? ":/assets/sounds/already_in.wav"
                                                   : ":/assets/sounds/refused.wav";
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void OutcomeSounds::follow(const std::optional<ScanOutcome>& outcome) {
    // take() must answer true only for an outcome that is present, because it is dereferenced
    // below without another check.
    if (!m_newOutcome.take(outcome)) {
        return;
    }
    play(soundFor(*outcome));
}

void OutcomeSounds::play(Sound sound) {
    if (m_muted || m_volume <= 0 || !m_output) {
        return;
    }
    // Read from the resources each time: a few kilobytes, and no copy kept per volume.
    const QByteArray file = wav(sound);
    m_output->play(m_volume >= 100 ? file : WavFile::withVolume(file, m_volume));
}

// This object may be destroyed while a read is pending, so `self` is checked after each await
// before a member is touched. The fields are assigned after all three reads: if one throws, none
// of them changes and no signal is sent.
QCoro::Task<> OutcomeSounds::load() {
    QPointer<OutcomeSounds> self(this);
    try {
        const std::optional<bool> muted = co_await m_preferences.getBool(QString::fromLatin1(mutedKey));
        if (!self) {
            co_return;
        }
        const std::optional<qint64> volume = co_await m_preferences.getInt(QString::fromLatin1(volumeKey));
        if (!self) {
            co_return;
        }
        const std::optional<bool> flash = co_await m_preferences.getBool(QString::fromLatin1(flashKey));
        if (!self) {
            co_return;
        }
        m_flash = flash.value_or(false);
        m_muted = muted.value_or(false);
        // Clamped as a 64-bit value before the cast, so a stored 5000000000 becomes 100 instead of
        // being cut down to an unrelated int.
        m_volume = static_cast<int>(std::clamp<qint64>(volume.value_or(kDefaultVolume), 0, 100));
        Q_EMIT settingsChanged();
    } catch (const std::exception& error) {
        trace(QStringLiteral("Sound settings not read: %1").arg(QString::fromUtf8(error.what())));
    }
}

void OutcomeSounds::setMuted(bool muted) {
    if (muted == m_muted) {
        return;
    }
    m_muted = muted;
    Q_EMIT settingsChanged();
    // Dropping the returned task does not cancel the save: a QCoro task starts at once and runs on
    // without its handle.
    auto saving = save();
}

void OutcomeSounds::setVolume(int volume) {
    const int level = std::clamp(volume, 0, 100);
    // Compared after clamping: at level 100 a request for 150 becomes 100, so nothing is announced
    // or saved.
    if (level == m_volume) {
        return;
    }
    m_volume = level;
    Q_EMIT settingsChanged();
    auto saving = save();
}

void OutcomeSounds::setWindowFlash(bool on) {
    if (on == m_flash) {
        return;
    }
    m_flash = on;
    Q_EMIT settingsChanged();
    auto saving = save();
}

QCoro::Task<> OutcomeSounds::save() {
    // The preferences outlive this object; the values are taken now.
    const bool muted = m_muted;
    const int volume = m_volume;
    const bool flash = m_flash;
    try {
        co_await m_preferences.setBool(QString::fromLatin1(mutedKey), muted);
        co_await m_preferences.setInt(QString::fromLatin1(volumeKey), volume);
        co_await m_preferences.setBool(QString::fromLatin1(flashKey), flash);
    } catch (const std::exception& error) {
        trace(QStringLiteral("Sound settings not saved: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace pewmark
