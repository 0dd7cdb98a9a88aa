// The kinds of chunk that real files hold and ffmpeg-made ones do not, made at test time: the
// ffmpeg CLI's file with chunks put in or cut off, so that a fault shows without the corpus.

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/media/avi/KeyFrames.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/media/picture/Convert.h"
#include "tests/unit/media/Fixtures.h"
#include "tests/unit/media/MoviEdit.h"
#include "tests/unit/realavi/Check.h"

namespace {

using fixtures::Chunk;
using fixtures::MoviChunks;
using fixtures::PaletteChange;
using fixtures::WithMovi;

std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = fixtures::Dir() + "/" + name + ".avi";
    fixtures::WriteFile(path, bytes);
    return path;
}

class ChunkKindsTest : public realavi::PlaybackTest {};

// 8-bit video whose palette changes twice in the stream, all of it and then a part, an empty
// chunk before the second change: each frame in its own colours, also after a seek that starts
// decoding before or after a change. (FFmpeg loses a change that an empty chunk follows, so
// the empty chunk comes before it here.)
TEST_F(ChunkKindsTest, PaletteChangesApplyFromTheirChunkOn) {
    const std::string source = fixtures::Avi("pal8");
    ASSERT_FALSE(source.empty());
    const auto bytes = fixtures::ReadFile(source);
    std::vector<Chunk> chunks;
    for (Chunk& c : MoviChunks(bytes)) {
        if (chunks.size() == 9)
            chunks.push_back(PaletteChange(
                0, 256, [](int i) { return std::uint32_t(i * 0x010101) ^ 0xFF8000u; }));
        if (chunks.size() == 21) {
            chunks.push_back(Chunk{"00dc", {}});
            chunks.push_back(PaletteChange(16, 64, [](int) { return 0x20C040u; }));
        }
        chunks.push_back(std::move(c));
    }
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "indexed" : "no index");
        const std::string path =
            Write(index ? "palettes" : "palettes-noindex", WithMovi(bytes, chunks, index));
        EXPECT_EQ(realavi::WalkChunks(path).sizes.size(), 31u);
        EXPECT_EQ(CheckEveryPosition(path, true), 31u);
    }
}

// Chunks that decode to no picture, as writers put them in: empty chunks, 1-byte drop frames
// after the key frame and at the end, and a chunk the decoder rejects. Each shows the picture
// before it, through the device and the stored frame; the last one too.
TEST_F(ChunkKindsTest, AChunkWithoutAPictureShowsThePictureBeforeIt) {
    const Chunk drop{"00dc", {0x7F}}, empty{"00dc", {}},
        junk{"00dc", {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 1}};
    struct Case {
        const char* source;
        bool lossless;
    };
    for (const Case& c : {Case{"mpeg4", false}, Case{"mjpeg", false}, Case{"raw", true}}) {
        SCOPED_TRACE(c.source);
        const auto bytes = fixtures::ReadFile(fixtures::Avi(c.source));
        std::vector<Chunk> chunks;
        for (Chunk& k : MoviChunks(bytes)) {
            chunks.push_back(std::move(k));
            if (chunks.size() == 1) chunks.insert(chunks.end(), {drop, drop});
            if (chunks.size() == 10) chunks.insert(chunks.end(), {empty, empty});
            if (chunks.size() == 17) chunks.push_back(junk);
        }
        chunks.push_back(drop);
        const std::string path =
            Write(std::string("nopicture-") + c.source, WithMovi(bytes, chunks, true));
        EXPECT_EQ(CheckEveryPosition(path, c.lossless),
                  std::size_t(chunks.size() > 150 ? 63 : chunks.size()));
    }
}

// MPEG-4 with B-frames stored as DivX and XviD stored them, with drop frames after the key
// frame for the decoder's delay: position 0 shows the first picture.
TEST_F(ChunkKindsTest, PackedBFramesWithDropFramesAfterTheKeyFrameShowTheFirstPictureAtZero) {
    const std::string packed = fixtures::Avi("packed");
    ASSERT_FALSE(packed.empty());
    const auto bytes = fixtures::ReadFile(packed);
    std::vector<Chunk> chunks = MoviChunks(bytes);
    ASSERT_GT(chunks.size(), 3u);
    chunks.insert(chunks.begin() + 1, Chunk{"00dc", {0x7F}});
    const std::string path = Write("packed-drop", WithMovi(bytes, chunks, true));
    EXPECT_EQ(CheckEveryPosition(path, false), chunks.size());
}

// A copy that stopped inside the last chunk: the cut chunk is no frame, and the last whole
// one is the end.
TEST_F(ChunkKindsTest, AChunkTheFileEndCutsShortIsNoFrame) {
    for (const char* source : {"mjpeg", "mpeg4", "pal8"}) {
        SCOPED_TRACE(source);
        auto bytes = fixtures::ReadFile(fixtures::Avi(source));
        std::vector<Chunk> chunks = MoviChunks(bytes);
        bytes = WithMovi(bytes, chunks, false);
        bytes.resize(bytes.size() - chunks.back().data.size() / 3);
        const std::string path = Write(std::string("cut-") + source, bytes);
        EXPECT_EQ(realavi::WalkChunks(path).sizes.size(), chunks.size() - 1);
        EXPECT_EQ(CheckEveryPosition(path, std::string(source) == "pal8"), chunks.size() - 1);
    }
}

}  // namespace

namespace {

// 1990s inter-frame codecs in files whose index calls every frame a key frame (as some
// writers did) or that have no index: no decode starts from a frame that needs the one before.
TEST_F(ChunkKindsTest, AnIndexThatCallsEveryFrameKeyIsNotTrustedWhereTheCodecSaysOtherwise) {
    const std::string ff =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=15 -frames:v 40 ";
    for (const std::string codec : {"msvideo1", "cinepak"}) {
        SCOPED_TRACE(codec);
        const std::string made = fixtures::Dir() + "/" + codec + "-g10.avi";
        ASSERT_TRUE(fixtures::Run(ff + "-c:v " + codec + " -g 10 " + made));
        const auto bytes = fixtures::ReadFile(made);
        std::vector<Chunk> chunks = MoviChunks(bytes);
        ASSERT_EQ(chunks.size(), 40u);
        std::vector<bool> encoderKeys;  // as the encoder flagged them
        for (Chunk& c : chunks) encoderKeys.push_back(std::exchange(c.key, true));
        for (bool index : {true, false}) {
            const std::string path =
                Write(codec + (index ? "-allkeys" : "-noindex"), WithMovi(bytes, chunks, index));
            EXPECT_EQ(CheckEveryPosition(path, codec == "msvideo1"), 40u);
            if (index) continue;
            // The codec's own frames tell the encoder's key frames, so a seek need not decode
            // from the start.
            auto reader = media::VideoReader::open(path, 0);
            ASSERT_TRUE(reader);
            EXPECT_GE(std::count(encoderKeys.begin(), encoderKeys.end(), true), 2);
            for (std::int64_t k = 0; k < 40; ++k)
                EXPECT_EQ(reader->isKeyFrame(k), encoderKeys[std::size_t(k)]) << k;
        }
    }
}

}  // namespace

namespace {

// A full-range picture converted frame after frame keeps its range: at an odd width, and for
// 4:4:4 chroma when stored, swscale rebuilt its context for the second frame without it (an
// MJPEG file 869 pixels wide played too bright after its first frame).
TEST(Colours, AFullRangePictureKeepsItsRangeFrameAfterFrame) {
    struct Case {
        AVPixelFormat format;
        int width;
    };
    for (const Case& c : {Case{AV_PIX_FMT_YUVJ420P, 869}, Case{AV_PIX_FMT_YUVJ420P, 868},
                          Case{AV_PIX_FMT_YUVJ444P, 868}, Case{AV_PIX_FMT_YUVJ444P, 869}}) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width));
        const int height = 6;
        std::vector<std::uint8_t> yuv(std::size_t(c.width) * height * 3, 128);
        std::fill_n(yuv.begin(), std::size_t(c.width) * height, std::uint8_t(240));
        media::PictureRef in;
        ASSERT_TRUE(media::DescribePacked(c.format, c.width, height, yuv.data(), yuv.size(), &in));
        // One converter for all frames, as a device and a get-frame object have.
        media::FrameConverter shown, stored;
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<std::uint8_t> rgb(std::size_t(c.width) * height * 4);
            ASSERT_TRUE(shown.toRgb32(in, c.width, height, rgb.data(), c.width * 4));
            EXPECT_EQ(int(rgb[0]), 240) << "shown, frame " << frame;
            std::vector<std::uint8_t> dib;
            ASSERT_TRUE(stored.toDib(in, c.width, height, &dib, false));
            EXPECT_EQ(int(dib[40]), 240) << "stored, frame " << frame;
        }
    }
}

}  // namespace

namespace {

// The codecs' own key marks are read from any bytes a file holds: every cut of a real frame,
// and the frame with each byte changed, read within the packet and give an answer.
TEST(KeyMarks, DamagedFramesAreReadWithinThemselves) {
    const std::string ff =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=15 -frames:v 2 ";
    for (const auto& [codec, id] : {std::pair{std::string("cinepak"), AV_CODEC_ID_CINEPAK},
                                    std::pair{std::string("msvideo1"), AV_CODEC_ID_MSVIDEO1}}) {
        SCOPED_TRACE(codec);
        const std::string made = fixtures::Dir() + "/" + codec + "-small.avi";
        ASSERT_TRUE(fixtures::Run(ff + "-c:v " + codec + " " + made));
        const std::vector<Chunk> chunks = MoviChunks(fixtures::ReadFile(made));
        ASSERT_FALSE(chunks.empty());
        const std::vector<std::uint8_t>& key = chunks[0].data;
        EXPECT_EQ(media::StartsPicture(id, 16, 64, 48, key.data(), key.size()), 1);
        for (std::size_t n = 0; n < key.size(); ++n) {
            // An exact-size copy, so that a read past the cut is a read past the block.
            const std::vector<std::uint8_t> cut(key.begin(), key.begin() + std::ptrdiff_t(n));
            const int r = media::StartsPicture(id, 16, 64, 48, cut.data(), cut.size());
            EXPECT_TRUE(r == 0 || r == 1) << n;
        }
        for (std::size_t at = 0; at < key.size(); at += 7) {
            std::vector<std::uint8_t> changed = key;
            changed[at] ^= 0xA5;
            for (const int bits : {8, 16}) {
                const int r =
                    media::StartsPicture(id, bits, 64, 48, changed.data(), changed.size());
                EXPECT_TRUE(r == 0 || r == 1) << at;
            }
        }
    }
    // Codecs without a reader say so before any data is read.
    EXPECT_EQ(media::StartsPicture(AV_CODEC_ID_MSRLE, 8, 64, 48, nullptr, 0), -1);
    EXPECT_EQ(media::StartsPicture(AV_CODEC_ID_CINEPAK, 8, 64, 48, nullptr, 0), 0);
}

}  // namespace

namespace {

// A not-coded MPEG-4 picture as a screen recorder wrote it at the end of its files: a P-VOP
// header (time field of `timeBits`) that says "not coded", 7 bytes.
Chunk NotCodedVop(int timeBits) {
    std::string bits =
        "01"
        "0"
        "1" +
        std::string(std::size_t(timeBits), '0') +
        "1"
        "0";
    bits += '0';
    while (bits.size() < 24) bits += '1';
    Chunk c{"00dc", {0, 0, 1, 0xB6}};
    for (std::size_t i = 0; i < 24; i += 8)
        c.data.push_back(std::uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
    return c;
}

// Key frames every 10 pictures, then a run of not-coded pictures longer than any decode
// skips ahead over: the end shows and stores the last picture.
TEST_F(ChunkKindsTest, NotCodedPicturesAtTheEndShowThePictureBeforeThem) {
    const std::string made = fixtures::Dir() + "/mpeg4-g10.avi";
    ASSERT_TRUE(
        fixtures::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=15 -frames:v 60 "
                      "-c:v mpeg4 -g 10 -bf 0 -q:v 4 " +
                      made));
    const auto bytes = fixtures::ReadFile(made);
    std::vector<Chunk> chunks = MoviChunks(bytes);
    // 15 frames a second: the encoder's time field has 4 bits.
    for (int i = 0; i < 90; ++i) chunks.push_back(NotCodedVop(4));
    const std::string path = Write("notcoded-end", WithMovi(bytes, chunks, true));
    EXPECT_EQ(CheckEveryPosition(path, false), chunks.size());
}

}  // namespace

namespace {

// A screen codec whose index calls partial updates key frames (as a screen recorder's did):
// a decode that starts at one of them shows a screen missing what earlier frames drew, so
// none starts there, however the reader got to its position (backwards through a get-frame
// object here, where each position needs a decode from a key frame before it).
TEST_F(ChunkKindsTest, KeyFramesTheDecoderDoesNotConfirmStartNoDecode) {
    const std::string made = fixtures::Dir() + "/zmbv.avi";
    ASSERT_TRUE(
        fixtures::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=15 -frames:v 60 "
                      "-c:v zmbv " +
                      made));
    const auto bytes = fixtures::ReadFile(made);
    std::vector<Chunk> chunks = MoviChunks(bytes);
    ASSERT_EQ(chunks.size(), 60u);
    std::vector<bool> encoderKeys;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        encoderKeys.push_back(chunks[k].key);
        if (k % 5 == 0) chunks[k].key = true;
    }
    ASSERT_GE(std::count(encoderKeys.begin(), encoderKeys.end(), true), 2);
    ASSERT_LT(std::count(encoderKeys.begin(), encoderKeys.end(), true), 12);
    const std::string path = Write("zmbv-partialkeys", WithMovi(bytes, chunks, true));
    EXPECT_EQ(CheckEveryPosition(path, true), 60u);
    // Every frame but one called a key frame: a fresh decoder finds no picture from most
    // of them (a partial update without the screen before it), and goes back further.
    std::vector<Chunk> almostAll = chunks;
    for (std::size_t k = 0; k < almostAll.size(); ++k) almostAll[k].key = k != 1;
    EXPECT_EQ(
        CheckEveryPosition(Write("zmbv-almostallkeys", WithMovi(bytes, almostAll, true)), true),
        60u);

    const realavi::Chunks walked = realavi::WalkChunks(path);
    std::vector<std::int64_t> positions;
    for (std::int64_t k = 59; k >= 0; --k) positions.push_back(k);
    const realavi::Reference ref = realavi::Decode(path, walked, positions);
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    std::vector<std::string> wrong;
    {
        realavi::Opened o(path);
        for (std::int64_t k : positions) {
            const void* dib = o.frame(k);
            const std::string why =
                dib ? realavi::Mismatch(ref, ref.at(k), realavi::DigestOfDib(dib), true)
                    : std::string("nothing");
            if (!why.empty()) wrong.push_back(std::to_string(k) + ": " + why);
        }
    }
    std::string list;
    for (std::size_t i = 0; i < wrong.size() && i < 12; ++i) list += "\n  " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 60 stored backwards wrong:" << list;

    // What the decoder said is kept: once a decode has passed them, the false key frames are
    // no longer ones, and the true ones still are.
    auto reader = media::VideoReader::open(path, 0);
    ASSERT_TRUE(reader);
    for (std::int64_t k = 0; k < 60; ++k) ASSERT_TRUE(reader->frame(k)) << k;
    for (std::int64_t k = 0; k < 60; ++k)
        EXPECT_EQ(reader->isKeyFrame(k), encoderKeys[std::size_t(k)]) << k;
}

}  // namespace
