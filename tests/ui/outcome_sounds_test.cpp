// The result sounds: which sound each outcome gets, that each is played once, and that every
// bundled sound is a WAV file each playback path of this build takes.

#include "platform/in_memory_preferences.h"
#include "platform/pulse_sound_output.h"
#include "platform/sound_output.h"
#include "platform/wav_file.h"
#include "platform/winmm_sound_output.h"
#include "support/await_task.h"
#include "views/outcome_sounds.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pewmark {
namespace {

using Sound = OutcomeSounds::Sound;

// Keeps what it was asked to play.
class RecordingSoundOutput final : public SoundOutput {
public:
    void play(const QByteArray& wav) override { played.push_back(wav); }
    bool accepts(const QByteArray& wav) const override { return WavFile::parse(wav).has_value(); }
    std::vector<QByteArray> played;
};

ScanOutcome outcome(ScanOutcome::Kind kind, std::uint64_t serial, const char* card = "CARD0042") {
    ScanOutcome o;
    o.kind = kind;
    o.card = QString::fromLatin1(card);
    o.serial = serial;
    return o;
}

TEST(OutcomeSoundsTest, EachOutcomeHasItsSound) {
    const struct {
        const char* name;
        ScanOutcome outcome;
        Sound sound;
    } cases[] = {
        {"card recorded", outcome(ScanOutcome::Kind::recorded, 1), Sound::recorded},
        {"check-in by hand", outcome(ScanOutcome::Kind::recorded, 1, "Manual Check-in"), Sound::recorded},
        {"visitor registered", outcome(ScanOutcome::Kind::recorded, 1, "New Person Registration"), Sound::recorded},
        {"already in", outcome(ScanOutcome::Kind::alreadyRecorded, 1), Sound::alreadyIn},
        {"refused", outcome(ScanOutcome::Kind::refused, 1), Sound::refused},
        {"incomplete read", outcome(ScanOutcome::Kind::refused, 1, ""), Sound::refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutcomeSounds::soundFor(c.outcome), c.sound) << c.name;
    }
    // Three sounds, each its own.
    EXPECT_NE(OutcomeSounds::wav(Sound::recorded), OutcomeSounds::wav(Sound::alreadyIn));
    EXPECT_NE(OutcomeSounds::wav(Sound::alreadyIn), OutcomeSounds::wav(Sound::refused));
    EXPECT_NE(OutcomeSounds::wav(Sound::recorded), OutcomeSounds::wav(Sound::refused));
}

// Played once per outcome, at the moment it is followed (no timer in between), never one from
// before the first look, and not at all while muted.
TEST(OutcomeSoundsTest, EveryNewOutcomeIsPlayedOnceAndMuteSilencesIt) {
    InMemoryPreferences preferences;
    auto output = std::make_shared<RecordingSoundOutput>();
    OutcomeSounds sounds(preferences, output);
    sounds.follow(outcome(ScanOutcome::Kind::recorded, 7));
    EXPECT_TRUE(output->played.empty()) << "an outcome from before the window is not replayed";
    sounds.follow(outcome(ScanOutcome::Kind::refused, 8));
    ASSERT_EQ(output->played.size(), 1u);
    sounds.follow(outcome(ScanOutcome::Kind::refused, 8));
    sounds.follow(std::nullopt);
    EXPECT_EQ(output->played.size(), 1u) << "the same outcome is heard once";
    sounds.follow(outcome(ScanOutcome::Kind::alreadyRecorded, 9));
    ASSERT_EQ(output->played.size(), 2u);
    // At full volume the bundled file goes out as it is.
    sounds.setVolume(100);
    sounds.follow(outcome(ScanOutcome::Kind::recorded, 10));
    ASSERT_EQ(output->played.size(), 3u);
    EXPECT_EQ(output->played[2], OutcomeSounds::wav(Sound::recorded));

    sounds.setMuted(true);
    sounds.follow(outcome(ScanOutcome::Kind::refused, 11));
    EXPECT_EQ(output->played.size(), 3u);
    sounds.setMuted(false);
    sounds.setVolume(0);
    sounds.follow(outcome(ScanOutcome::Kind::refused, 12));
    EXPECT_EQ(output->played.size(), 3u) << "volume 0 is silence";
}

TEST(OutcomeSoundsTest, MuteAndVolumeAreKeptForTheNextStart) {
    InMemoryPreferences preferences;
    {
        OutcomeSounds sounds(preferences, std::make_shared<RecordingSoundOutput>());
        test::await(sounds.load());
        EXPECT_FALSE(sounds.isMuted());
        EXPECT_EQ(sounds.volume(), OutcomeSounds::kDefaultVolume);
        sounds.setVolume(35);
        sounds.setMuted(true);
        QCoreApplication::processEvents();
    }
    OutcomeSounds next(preferences, std::make_shared<RecordingSoundOutput>());
    test::await(next.load());
    EXPECT_TRUE(next.isMuted());
    EXPECT_EQ(next.volume(), 35);
    // A hand-edited value out of range is brought back into it.
    test::await(preferences.setInt(QString::fromLatin1(OutcomeSounds::volumeKey), 400));
    test::await(next.load());
    EXPECT_EQ(next.volume(), 100);
}

TEST(OutcomeSoundsTest, VolumeScalesTheSamplesAndKeepsTheHeader) {
    const QByteArray full = OutcomeSounds::wav(Sound::recorded);
    const std::optional<WavFile> wav = WavFile::parse(full);
    ASSERT_TRUE(wav.has_value());
    const QByteArray half = WavFile::withVolume(full, 50);
    ASSERT_EQ(half.size(), full.size());
    EXPECT_EQ(half.left(wav->dataOffset), full.left(wav->dataOffset));
    qint64 loudFull = 0;
    qint64 loudHalf = 0;
    for (qsizetype i = 0; i + 1 < wav->dataSize; i += 2) {
        const qint16 a = qFromLittleEndian<qint16>(full.constData() + wav->dataOffset + i);
        const qint16 b = qFromLittleEndian<qint16>(half.constData() + wav->dataOffset + i);
        EXPECT_LE(std::abs(b * 2 - a), 2) << "sample " << i / 2;
        loudFull = std::max<qint64>(loudFull, std::abs(a));
        loudHalf = std::max<qint64>(loudHalf, std::abs(b));
    }
    EXPECT_GT(loudFull, 10'000) << "the sound is audible";
    EXPECT_NEAR(static_cast<double>(loudHalf), loudFull / 2.0, 2);
}

// Every bundled sound is a whole PCM WAV file, short enough not to overlap the next tap, and the
// playback path of this build takes it (on Windows: winmm, and the wave device when there is one).
TEST(OutcomeSoundsTest, EachBundledSoundIsAWavEveryOutputTakes) {
    for (const Sound sound : {Sound::recorded, Sound::alreadyIn, Sound::refused}) {
        SCOPED_TRACE(static_cast<int>(sound));
        const QByteArray file = OutcomeSounds::wav(sound);
        const std::optional<WavFile> wav = WavFile::parse(file);
        ASSERT_TRUE(wav.has_value());
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->bitsPerSample, 16);
        EXPECT_EQ(wav->sampleRate, 22'050);
        EXPECT_GE(wav->durationMs(), 150);
        EXPECT_LE(wav->durationMs(), 500);
        EXPECT_TRUE(SilentSoundOutput().accepts(file));
        EXPECT_TRUE(SoundOutput::createDefault()->accepts(file));
#ifdef PEWMARK_HAVE_PULSE
        EXPECT_TRUE(PulseSoundOutput::takes(file));
#endif
#ifdef Q_OS_WIN
        EXPECT_TRUE(WinmmSoundOutput().accepts(file));
        const std::optional<bool> device = WinmmSoundOutput::deviceTakes(file);
        if (device) {
            EXPECT_TRUE(*device) << "the wave device refuses the format";
        }
#endif
    }
}

TEST(WavFileTest, RefusesWhatIsNotAWholePcmFile) {
    const QByteArray good = OutcomeSounds::wav(Sound::refused);
    QByteArray compressed = good;
    compressed[20] = 3; // IEEE float, not PCM
    QByteArray noChannels = good;
    noChannels[22] = 0;
    QByteArray longData = good;
    qToLittleEndian<quint32>(0x7fffffff, longData.data() + 40);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not RIFF", QByteArray("RIFX") + good.mid(4)},
        {"cut in the header", good.left(30)},
        {"cut in the data", good.left(good.size() - 100)},
        {"compressed", compressed},
        {"no channels", noChannels},
        {"data past the end", longData},
    };
    ASSERT_TRUE(WavFile::parse(good).has_value());
    for (const auto& c : cases) {
        EXPECT_FALSE(WavFile::parse(c.bytes).has_value()) << c.name;
        // Given to an output, a bad file plays nothing and fails nothing.
        EXPECT_FALSE(SilentSoundOutput().accepts(c.bytes)) << c.name;
        EXPECT_EQ(WavFile::withVolume(c.bytes, 50), c.bytes) << c.name;
    }
}

#ifdef PEWMARK_HAVE_PULSE
// Without a sound server (CI) playing is a no-op: it neither blocks nor fails, and the output
// shuts down at once.
TEST(PulseSoundOutputTest, PlaysWithoutBlockingWhenThereIsNoSoundServer) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/pewmark-no-sound-server");
    {
        PulseSoundOutput output;
        for (int i = 0; i < 20; ++i) {
            output.play(OutcomeSounds::wav(Sound::recorded));
        }
        output.play(QByteArray("not a sound"));
    }
    qunsetenv("PULSE_SERVER");
    SUCCEED();
}
#endif

} // namespace
} // namespace pewmark
