// Audio codec names come from FFmpeg's RIFF tables: for the files the ffmpeg CLI writes, the
// name ffprobe gives; for hand-made records, the edge cases of the tag and its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/WaveFormat.h"
#include "tests/unit/media/Fixtures.h"

namespace {

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string Capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return Trim(out);
}

TEST(AudioCodecNames, AreFfprobesForTheFilesFfmpegWrites) {
    // PCM of each width (above 16 bits the AVI muxer writes an extensible record), ADPCM, and
    // the lossy codecs real files carry.
    for (const char* codec : {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le",
                              "pcm_alaw", "pcm_mulaw", "adpcm_ms", "adpcm_ima_wav", "mp2", "ac3"}) {
        SCOPED_TRACE(codec);
        const std::string path = fixtures::Dir() + "/audio-" + codec + ".avi";
        const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.3";
        ASSERT_TRUE(fixtures::Run("ffmpeg -v error -y " + sine + " -c:a " + codec + " " + path));
        media::AviLayout layout;
        ASSERT_EQ(media::ReadAviLayout(path, -1, &layout), media::AviError::None);
        ASSERT_EQ(layout.streams.size(), 1u);
        const media::AudioCodecName name = media::NameAudioCodec(layout.streams[0].format);
        EXPECT_EQ(name.name,
                  Capture("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + path));
        EXPECT_FALSE(name.longName.empty());
    }
}

void Put(std::vector<std::uint8_t>& v, std::uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

// A WAVE format record: tag, 1 channel, 8000 Hz, `bits`, then `extra` (cbSize and beyond).
std::vector<std::uint8_t> Record(std::uint16_t tag, std::uint16_t bits,
                                 const std::vector<std::uint8_t>& extra = {}) {
    std::vector<std::uint8_t> r;
    Put(r, tag, 2);
    Put(r, 1, 2);
    Put(r, 8000, 4);
    Put(r, 16000, 4);
    Put(r, 2, 2);
    Put(r, bits, 2);
    r.insert(r.end(), extra.begin(), extra.end());
    return r;
}

// The extensible part: cbSize 22, valid bits, channel mask, then the sub-format GUID, made
// from `subTag` as the standard ones are (or with its last byte changed).
std::vector<std::uint8_t> Extensible(std::uint16_t subTag, bool standardGuid) {
    std::vector<std::uint8_t> e;
    Put(e, 22, 2);
    Put(e, 24, 2);
    Put(e, 4, 4);
    Put(e, subTag, 4);
    Put(e, 0x00100000, 4);
    Put(e, 0xAA000080, 4);
    Put(e, standardGuid ? 0x719B3800 : 0x709B3800, 4);
    return e;
}

TEST(AudioCodecNames, RecordsNameTheirCodecOrNone) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        const char* name;  // "": none
        std::uint16_t tag;
    };
    const Case cases[] = {
        {"8-bit PCM", Record(1, 8), "pcm_u8", 1},
        {"24-bit PCM", Record(1, 24), "pcm_s24le", 1},
        {"64-bit float", Record(3, 64), "pcm_f64le", 3},
        {"GSM", Record(0x31, 0), "gsm_ms", 0x31},
        {"extensible PCM", Record(0xFFFE, 24, Extensible(1, true)), "pcm_s24le", 1},
        {"extensible, a GUID not made from a tag", Record(0xFFFE, 24, Extensible(1, false)), "",
         0xFFFE},
        {"extensible, cut short", Record(0xFFFE, 16, {22, 0, 16, 0}), "", 0xFFFE},
        {"an unknown tag", Record(0x1234, 16), "", 0x1234},
        {"a record of one byte", {1}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const media::AudioCodecName name = media::NameAudioCodec(c.record);
        EXPECT_EQ(name.name, c.name);
        EXPECT_EQ(name.tag, c.tag);
        EXPECT_EQ(name.longName.empty(), name.name.empty());
    }
}

}  // namespace
