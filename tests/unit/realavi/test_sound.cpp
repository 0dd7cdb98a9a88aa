// The sound of every real file that has any, as the sound reader decodes it from its start and
// from the middle, against FFmpeg's own decode of the whole stream: sample for sample for PCM
// and ADPCM (at the stream's own rate, where no rate converter stands between), and for lossy
// codecs a normalised correlation of at least 0.95 at a lag within 1 ms of the codec's delay.
// No sound server is involved.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/avifile/AviFile.h"
#include "platform/media/avi/AudioReader.h"
#include "platform/media/avi/AviSource.h"
#include "platform/media/avi/VideoReader.h"
#include "tests/unit/realavi/Check.h"
#include "tests/unit/realavi/SoundCheck.h"

namespace {

const std::string kDir = VISTREL_REAL_AVI_DIR;

std::vector<std::uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Save(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

void Append(std::vector<std::uint8_t>& b, const char* tag, std::uint32_t v) {
    b.insert(b.end(), tag, tag + 4);
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

std::size_t Find(const std::vector<std::uint8_t>& b, const char* tag, std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], tag, 4) == 0) return i;
    return std::string::npos;
}

// ffmpeg's AVI of 4 s of pink noise (no period a wrong lag could hide in) beside MJPEG
// pictures, with an idx1 index.
std::string Made(const std::string& dir, const std::string& codec) {
    const std::string path = dir + "/" + codec + ".avi";
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=15 -f lavfi -i "
        "anoisesrc=c=pink:r=22050:a=0.3:seed=7 -t 4 -c:v mjpeg -c:a " +
        codec + " " + path + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// The file with its index left without the sound's entries, as some writers leave it.
std::string WithoutSoundInIndex(const std::string& path) {
    std::vector<std::uint8_t> b = Bytes(path);
    const std::size_t idx = Find(b, "idx1", Find(b, "movi"));
    if (idx == std::string::npos) return "";
    const std::uint32_t size = realavi::Le32(&b[idx + 4]);
    std::vector<std::uint8_t> kept;
    for (std::size_t e = idx + 8; e + 16 <= idx + 8 + size && e + 16 <= b.size(); e += 16)
        if (b[e + 2] != 'w') kept.insert(kept.end(), &b[e], &b[e] + 16);  // not '01wb'
    b.resize(idx + 8);
    b.insert(b.end(), kept.begin(), kept.end());
    Put32(b, idx + 4, std::uint32_t(kept.size()));
    Put32(b, 4, std::uint32_t(b.size() - 8));
    const std::string out = path.substr(0, path.size() - 4) + "-noaudioindex.avi";
    Save(out, b);
    return out;
}

// The file rewritten with each picture and the sound after it in a 'rec ' list, and no
// index, as 1990s CD-ROM titles were written.
std::string InRecLists(const std::string& path) {
    const std::vector<std::uint8_t> b = Bytes(path);
    media::AviLayout layout;
    if (media::ReadAviLayout(path, media::kFirstStreams, &layout) != media::AviError::None)
        return "";
    std::vector<media::AviChunk> all = layout.chunks;
    all.insert(all.end(), layout.audioChunks.begin(), layout.audioChunks.end());
    std::sort(all.begin(), all.end(), [](auto& x, auto& y) { return x.offset < y.offset; });
    const std::size_t movi = Find(b, "movi");
    if (movi == std::string::npos || movi < 8) return "";
    std::vector<std::uint8_t> out(b.begin(), b.begin() + std::ptrdiff_t(movi - 8));
    const std::size_t moviAt = out.size();
    Append(out, "LIST", 0);
    out.insert(out.end(), {'m', 'o', 'v', 'i'});
    std::size_t rec = std::string::npos;
    const auto closeRec = [&] {
        if (rec != std::string::npos) Put32(out, rec + 4, std::uint32_t(out.size() - rec - 8));
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::size_t header = std::size_t(all[i].offset - 8);
        const bool picture = b[header + 2] == 'd';
        if (picture || rec == std::string::npos) {
            closeRec();
            rec = out.size();
            Append(out, "LIST", 0);
            out.insert(out.end(), {'r', 'e', 'c', ' '});
        }
        const std::size_t end = header + 8 + all[i].size;
        out.insert(out.end(), b.begin() + std::ptrdiff_t(header), b.begin() + std::ptrdiff_t(end));
        if (all[i].size & 1) out.push_back(0);
    }
    closeRec();
    Put32(out, moviAt + 4, std::uint32_t(out.size() - moviAt - 8));
    Put32(out, 4, std::uint32_t(out.size() - 8));
    const std::string name = path.substr(0, path.size() - 4) + "-reclists.avi";
    Save(name, out);
    return name;
}

class SoundFixtures : public testing::Test {
protected:
    void SetUp() override {
        dir_ = (std::filesystem::temp_directory_path() / "vistrel-sound-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(dir_.data()));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// Files whose sound FFmpeg's demuxer does not seek (the index has none of it, and its seek
// falls back to the file's start; or there is no index and the sound sits in 'rec ' lists):
// the reader reads it by its chunks from anywhere.
TEST_F(SoundFixtures, SoundWithoutIndexEntriesOrInRecListsPlaysFromAnyPosition) {
    for (const std::string codec : {"pcm_s16le", "adpcm_ms", "libmp3lame", "mp2", "aac"}) {
        SCOPED_TRACE(codec);
        const std::string base = Made(dir_, codec);
        ASSERT_FALSE(base.empty()) << "ffmpeg made no file";
        media::AviLayout original;
        ASSERT_EQ(media::ReadAviLayout(base, media::kFirstStreams, &original),
                  media::AviError::None);
        ASSERT_GT(original.audioChunks.size(), 10u);
        for (const std::string& path : {WithoutSoundInIndex(base), InRecLists(base)}) {
            ASSERT_FALSE(path.empty());
            auto source = media::AviSource::open(path);
            ASSERT_TRUE(source);
            const media::AviLayout& l = source->layout();
            EXPECT_EQ(l.audioChunks.size(), original.audioChunks.size()) << path;
            EXPECT_FALSE(l.audioHasIndex) << path;
            EXPECT_EQ(l.chunks.size(), original.chunks.size()) << path;
            EXPECT_TRUE(
                realavi::CheckSound(source, std::filesystem::path(path).filename().string()));
        }
    }
}

// One open of the playback device reads the file's structure once: the pictures, the sound
// and the device share one source; so do the AVI file services' file, stream and get-frame
// objects (the get-frame object has a decoder of its own, on the file's table).
class OneWalk : public realavi::PlaybackTest {};

TEST_F(OneWalk, OneOpenOfTheDeviceWalksTheFileOnce) {
    std::string dir = (std::filesystem::temp_directory_path() / "vistrel-walk-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::string base = Made(dir, "pcm_s16le");
    ASSERT_FALSE(base.empty());
    const std::string path = InRecLists(base);
    std::int64_t before = media::AviWalks();
    ASSERT_EQ(Send("open " + path + " alias v style child parent " + std::to_string(panelHandle) +
                   " wait"),
              0u);
    EXPECT_EQ(Send("seek v to 30 wait"), 0u);
    EXPECT_EQ(Send("status v length wait"), 0u);
    EXPECT_EQ(std::string(reply), "60");
    EXPECT_EQ(media::AviWalks() - before, 1);
    EXPECT_EQ(Send("close v wait"), 0u);

    before = media::AviWalks();
    auto source = media::AviSource::open(path);
    ASSERT_TRUE(source);
    auto pictures = media::VideoReader::open(source);
    std::string why;
    auto sound = media::AudioReader::open(source, &why);
    ASSERT_TRUE(pictures);
    ASSERT_TRUE(sound) << why;
    EXPECT_TRUE(pictures->frame(45));
    std::int16_t samples[2 * 1000];
    EXPECT_TRUE(sound->seek(2.5));
    EXPECT_EQ(sound->read(samples, 1000), 1000);
    EXPECT_EQ(media::AviWalks() - before, 1) << "walks for one source read by both readers";

    // The AVI file services: the length and a stored frame from the file's one walk.
    before = media::AviWalks();
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK);
    AVISTREAMINFOA info{};
    ASSERT_EQ(AVIStreamInfo(stream, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(info.dwLength, 60u);
    PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr);
    ASSERT_TRUE(frames);
    EXPECT_TRUE(AVIStreamGetFrame(frames, 59));
    AVIStreamGetFrameClose(frames);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    EXPECT_EQ(media::AviWalks() - before, 1) << "walks for the AVI file services";
    std::filesystem::remove_all(dir);
}

TEST(CorpusSound, EveryFileWithSoundPlaysFfmpegsSoundFromItsStartAndItsMiddle) {
    if (!std::filesystem::exists(kDir + "/list.tsv")) GTEST_SKIP() << "no corpus at " << kDir;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(kDir))
        if (e.path().extension() == ".avi") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    int withSound = 0, checked = 0;
    for (const std::string& name : names) {
        const std::string path = kDir + "/" + name;
        auto source = media::AviSource::open(path);
        if (!source || source->audioStream() < 0) continue;
        ++withSound;
        SCOPED_TRACE(name);
        checked += realavi::CheckSound(source, name) ? 1 : 0;
    }
    std::printf(
        "[ sound ] %d real files with a sound stream, %d with sound FFmpeg decodes checked\n",
        withSound, checked);
    EXPECT_GT(withSound, 0);
}

}  // namespace
