// The sound decoder against files made by ffmpeg: every codec's beeps at their times, to the
// sample where the codec allows it, from any time of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/media/avi/AudioReader.h"
#include "tests/unit/sound/SoundFixtures.h"
#include "tests/unit/sound/SoundSupport.h"

namespace {

using media::AudioReader;
using sound_test::SoundAvi;

// The left channel of up to `seconds` of sound from where the reader stands.
std::vector<float> ReadAll(AudioReader& r, double seconds = 3) {
    std::vector<std::int16_t> buffer(4096 * 2);
    std::vector<float> left;
    while (left.size() < std::size_t(seconds * AudioReader::kRate)) {
        const long n = r.read(buffer.data(), 4096);
        if (n <= 0) break;
        for (long i = 0; i < n; ++i) left.push_back(float(buffer[std::size_t(2 * i)]) / 32768.0f);
    }
    return left;
}

struct Codec {
    const char* codec;
    const char* layout;
    double onsetTolerance;  // seconds
};

// PCM keeps every sample; ADPCM and the lossy codecs move an onset by a little; the delays of
// MP3 and MP2 are taken off (they would put every beep 25 and 11 ms late).
const Codec kCodecs[] = {
    {"pcm_s16le", "", 0.0002},
    {"pcm_u8 -ar 11025 -ac 1", "", 0.0002},
    {"pcm_mulaw -ar 8000 -ac 1", "", 0.0003},
    {"adpcm_ima_wav -ar 22050 -ac 1", "", 0.001},
    {"adpcm_ms -ar 22050 -ac 1", "", 0.001},
    {"libmp3lame -ar 44100 -b:a 128k", "", 0.002},
    {"libmp3lame -ar 44100 -q:a 5", "", 0.002},  // VBR
    {"mp2 -ar 44100", "", 0.002},
    {"pcm_s16le", "first", 0.0002},
    {"pcm_s16le", "ahead", 0.0002},
};

TEST(AudioReader, DecodesEachCodecsBeepsAtTheirTimesAndPitch) {
    for (const Codec& c : kCodecs) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.layout);
        const std::string path = SoundAvi(c.codec, c.layout);
        ASSERT_FALSE(path.empty());
        std::string why;
        auto reader = AudioReader::open(path, &why);
        ASSERT_TRUE(reader) << why;
        for (double from : {0.0, 0.55}) {
            SCOPED_TRACE(from);
            ASSERT_TRUE(reader->seek(from));
            const auto beeps = sound_test::FindBeeps(ReadAll(*reader), AudioReader::kRate);
            std::vector<double> expected;
            for (double t : sound_test::kBeeps)
                if (t >= from) expected.push_back(t - from);
            ASSERT_EQ(beeps.size(), expected.size());
            for (std::size_t i = 0; i < beeps.size(); ++i) {
                EXPECT_NEAR(beeps[i].onset, expected[i], c.onsetTolerance) << "beep " << i;
                EXPECT_NEAR(beeps[i].frequency, 1000, 10) << "beep " << i;
                EXPECT_NEAR(beeps[i].length, sound_test::kBeepSeconds, 0.004) << "beep " << i;
            }
        }
    }
}

TEST(AudioReader, ASeekStartsOnItsSampleAndTheSoundEndsWithTheStream) {
    const std::string path = SoundAvi("pcm_s16le", "ramp");
    ASSERT_FALSE(path.empty());
    auto reader = AudioReader::open(path, nullptr);
    ASSERT_TRUE(reader);
    std::vector<std::int16_t> b(2 * 1000);
    // ffmpeg ends the sound with the last picture's packet of it.
    const long total = long(ReadAll(*reader).size());
    ASSERT_GT(total, 80000);
    for (double t : {0.7, 0.0, 1.2345, 0.3331, double(total - 300) / 48000}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(reader->seek(t));
        const long n = reader->read(b.data(), 1000);
        const std::int64_t first = std::llround(t * 48000);
        ASSERT_EQ(n, std::min<long>(1000, long(total - first)));
        for (long i = 0; i < n; ++i) {
            ASSERT_EQ(b[std::size_t(2 * i)], (first + i) % 30000) << "sample " << i;
            ASSERT_EQ(b[std::size_t(2 * i + 1)], (first + i) % 30000) << "sample " << i;
        }
    }
    ASSERT_TRUE(reader->seek(2.5));
    EXPECT_EQ(reader->read(b.data(), 1000), 0);
    ASSERT_TRUE(reader->seek(0.5));  // back from the end
    ASSERT_EQ(reader->read(b.data(), 1), 1);
    EXPECT_EQ(b[0], 24000);
}

TEST(AudioReader, TheStreamsStartInTheHeaderDelaysItsSound) {
    // The sound stream's 'strh' says it starts half a second into the file.
    const std::string path = SoundAvi("pcm_s16le");
    auto bytes = fixtures::ReadFile(path);
    std::size_t strh = 0;
    for (std::size_t i = 12, seen = 0; i + 40 < bytes.size() && !strh; ++i)
        if (std::memcmp(&bytes[i], "strh", 4) == 0 && ++seen == 2) strh = i;
    ASSERT_NE(strh, 0u);
    ASSERT_EQ(std::memcmp(&bytes[strh + 8], "auds", 4), 0);
    std::uint32_t scale, rate;
    std::memcpy(&scale, &bytes[strh + 28], 4);
    std::memcpy(&rate, &bytes[strh + 32], 4);
    const std::uint32_t start = rate / scale / 2;
    std::memcpy(&bytes[strh + 36], &start, 4);
    const std::string late = fixtures::Dir() + "/late-sound.avi";
    fixtures::WriteFile(late, bytes);
    auto reader = AudioReader::open(late, nullptr);
    ASSERT_TRUE(reader);
    const auto beeps = sound_test::FindBeeps(ReadAll(*reader), AudioReader::kRate);
    ASSERT_EQ(beeps.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(beeps[i].onset, sound_test::kBeeps[i] + 0.5, 0.0002);
}

TEST(AudioReader, RefusesFilesWithoutSoundQuietly) {
    std::string why;
    EXPECT_FALSE(AudioReader::open(fixtures::Avi("mjpeg"), &why));
    EXPECT_EQ(why, "the file has no sound stream");
    const std::string text = fixtures::Dir() + "/text-sound.avi";
    fixtures::WriteFile(text, std::vector<std::uint8_t>(100, 'x'));
    EXPECT_FALSE(AudioReader::open(text, &why));
    EXPECT_FALSE(why.empty());
    // A file cut in the middle of its sound plays what it holds.
    auto bytes = fixtures::ReadFile(SoundAvi("libmp3lame -ar 44100 -b:a 128k"));
    bytes.resize(bytes.size() / 2);
    const std::string cut = fixtures::Dir() + "/cut-sound.avi";
    fixtures::WriteFile(cut, bytes);
    auto reader = AudioReader::open(cut, &why);
    ASSERT_TRUE(reader) << why;
    const auto beeps = sound_test::FindBeeps(ReadAll(*reader), AudioReader::kRate);
    EXPECT_GE(beeps.size(), 1u);
    EXPECT_LE(beeps.size(), 3u);
}

}  // namespace
