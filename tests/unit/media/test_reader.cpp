#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/avi/AviWriter.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/media/picture/Convert.h"
#include "platform/media/picture/Picture.h"
#include "tests/unit/media/Fixtures.h"

namespace {

using fixtures::Avi;

struct Case {
    const char* name;
    std::int64_t frames;
    double bound;  // mean absolute difference allowed against ffmpeg's decode
};

const Case kCases[] = {
    {"raw", 30, 0.0},
    {"pal8", 30, 0.0},
    {"odd", 7, 0.0},
    {"mjpeg", 30, 1.0},
    {"oddmjpeg", 7, 1.0},
    {"one", 1, 1.0},
    {"mpeg4", 60, 1.0},
    {"mpeg4b", 60, 1.0},
    {"h264", 60, 1.0},
    {"noindex", 30, 1.0},
    {"noindexb", 60, 1.0},
    {"mpeg4long", 60, 1.0},
    {"msvideo1", 30, 0.0},
    {"ffv1gop", 30, 0.0},
    {"h264junk", 60, 1.0},
    {"h264long", 60, 1.0},
    // No index, and FFmpeg's parser never says which pictures are key frames.
    {"noindexh263", 30, 1.0},
    {"noindexh263p", 30, 1.0},
    // B-frames as DivX 5 and XviD stored them: a P and a B in one chunk, then a placeholder.
    {"packed", 30, 1.0},
    // An index that calls every frame a key frame.
    {"allkeys", 60, 1.0},
};

class ReaderTest : public testing::TestWithParam<Case> {};

std::vector<std::uint8_t> Dib(media::VideoReader& r, const AVFrame* f) {
    std::vector<std::uint8_t> dib;
    media::FrameConverter conv;
    if (f && !conv.toDib(f, r.width(), r.height(), &dib)) dib.clear();
    return dib;
}

TEST_P(ReaderTest, SeeksMatchFfmpegsDecodeAndALinearDecode) {
    const Case& c = GetParam();
    const std::string path = Avi(c.name);
    ASSERT_FALSE(path.empty());
    auto reader = media::VideoReader::open(path, 0);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->frameCount(), c.frames);
    EXPECT_EQ(reader->header().length, std::uint32_t(c.frames));
    EXPECT_EQ(reader->header().rate, 15u);
    EXPECT_EQ(reader->header().scale, 1u);

    // Linear decode of every frame, kept to compare seeks with.
    std::vector<std::vector<std::uint8_t>> linear;
    for (std::int64_t k = 0; k < c.frames; ++k) {
        linear.push_back(Dib(*reader, reader->frame(k)));
        ASSERT_FALSE(linear.back().empty()) << "frame " << k;
    }
    // Each packet decoded once, the stream's last pictures (held back by reordering and frame
    // threads) included: the drain goes on rather than the decode starting again.
    EXPECT_LE(reader->packetsSent(), c.frames);
    EXPECT_EQ(reader->frame(c.frames), nullptr);
    EXPECT_EQ(reader->frame(-1), nullptr);

    // Against ffmpeg's decode, frame by frame.
    for (std::int64_t k = 0; k < c.frames; ++k) {
        EXPECT_LE(fixtures::DiffToFfmpeg(linear[std::size_t(k)].data(), path, long(k)), c.bound)
            << "frame " << k;
    }

    // Exact seeks in a fresh reader, from the end backwards and then jumping around.
    auto seeker = media::VideoReader::open(path, 0);
    ASSERT_TRUE(seeker);
    std::vector<std::int64_t> order;
    for (std::int64_t k = c.frames - 1; k >= 0; k -= 3) order.push_back(k);
    // Forward jumps, each followed by a turn back over frames the jump decoded on its way.
    for (std::int64_t k = 0; k < c.frames; k += 7) {
        order.push_back(k);
        if (k >= 2) order.push_back(k - 2);
    }
    for (std::int64_t k : order) {
        EXPECT_EQ(Dib(*seeker, seeker->frame(k)), linear[std::size_t(k)]) << "seek to " << k;
    }
    // Key-frame seeks show a frame at or before the target and say which; every frame of
    // an intra codec is a key frame.
    const std::string inter[] = {"mpeg4",        "mpeg4b",  "h264",     "noindexb", "mpeg4long",
                                 "msvideo1",     "ffv1gop", "h264junk", "h264long", "noindexh263",
                                 "noindexh263p", "packed",  "allkeys"};
    const bool intra = std::find(std::begin(inter), std::end(inter), c.name) == std::end(inter);
    for (std::int64_t k : {c.frames - 1, c.frames / 2, std::int64_t(0)}) {
        std::int64_t shown = -1;
        auto dib = Dib(*seeker, seeker->keyFrame(k, &shown));
        ASSERT_GE(shown, 0);
        EXPECT_LE(shown, k);
        if (intra) {
            EXPECT_EQ(shown, k);
        } else if (k > 0) {
            EXPECT_LT(shown, k);
            // These files have a key frame every 20 frames (an index or the bitstream says).
            if (c.name != std::string("mpeg4") && c.name != std::string("mpeg4long") &&
                c.name != std::string("h264long")) {
                EXPECT_GE(shown, k - 22);
            }
        }
        EXPECT_EQ(dib, linear[std::size_t(shown)]) << "key seek to " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 720p H.264 file with B-frames, read out of order: each picture is ffmpeg's own.
TEST(Reader, LargePicturesReadOutOfOrderMatchFfmpeg) {
    const std::string path = Avi("hd");
    auto reader = media::VideoReader::open(path, 0);
    ASSERT_TRUE(reader);
    media::FrameConverter conv;
    for (std::int64_t k : {11, 4, 5}) {
        std::vector<std::uint8_t> dib;
        ASSERT_TRUE(conv.toDib(reader->frame(k), reader->width(), reader->height(), &dib)) << k;
        EXPECT_LE(fixtures::DiffToFfmpeg(dib.data(), path, long(k)), 1.0) << k;
    }
}

TEST(Reader, CountsTheFramesOfATruncatedFileAndDecodesTheLast) {
    auto reader = media::VideoReader::open(Avi("truncated"), 0);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->header().length, 30u);  // the header still claims the full length
    EXPECT_GT(reader->frameCount(), 5);
    EXPECT_LT(reader->frameCount(), 30);
    const std::int64_t last = reader->frameCount() - 1;
    ASSERT_NE(reader->frame(last), nullptr);
    EXPECT_EQ(reader->frame(last + 1), nullptr);
    auto full = media::VideoReader::open(Avi("mjpeg"), 0);
    EXPECT_EQ(Dib(*reader, reader->frame(last)), Dib(*full, full->frame(last)));
}

// What a header may make the reader decode is bounded: 4096 x 4096 pixels.
TEST(Reader, RefusesAHeaderThatClaimsAPictureAboveItsLimit) {
    const std::vector<std::uint8_t> clip = fixtures::ReadFile(Avi("mjpeg"));
    const char strf[] = {'s', 't', 'r', 'f'};
    const auto at = std::search(clip.begin(), clip.end(), std::begin(strf), std::end(strf));
    ASSERT_NE(at, clip.end());
    const std::size_t widthAt = std::size_t(at - clip.begin()) + 8 + 4;  // biHeight follows
    struct Claim {
        std::int32_t width, height;
        bool opens;
    };
    for (const Claim& c : {Claim{4096, 4096, true}, Claim{4097, 4096, false},
                           Claim{4096, -4097, false}, Claim{8192, 8192, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<std::uint8_t> patched = clip;
        std::memcpy(&patched[widthAt], &c.width, 4);
        std::memcpy(&patched[widthAt + 4], &c.height, 4);
        const std::string path = fixtures::Dir() + "/claims-large.avi";
        fixtures::WriteFile(path, patched);
        EXPECT_EQ(media::VideoReader::open(path, 0) != nullptr, c.opens);
    }
}

TEST(Reader, FindsVideoOnlyInTheStreamWhereTheFileHasIt) {
    const std::string path = Avi("audiofirst");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(media::VideoReader::open(path, 0), nullptr);  // audio
    auto video = media::VideoReader::open(path, 1);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->frameCount(), 15);
    EXPECT_LE(fixtures::DiffToFfmpeg(Dib(*video, video->frame(14)).data(), path, 14), 1.0);
    media::AviLayout layout;
    ASSERT_EQ(media::ReadAviLayout(path, -1, &layout), media::AviError::None);
    ASSERT_EQ(layout.streams.size(), 2u);
    EXPECT_EQ(layout.streams[0].header.fccType, media::kAudioStream);
}

}  // namespace

namespace {

// The mjpeg fixture's frames rewritten by our writer with parts of a few kilobytes, so that
// the file is OpenDML (AVIX parts, 'indx' and 'ix00' indexes) at a test's size.
std::string OpenDmlCopy() {
    const std::string path = fixtures::Dir() + "/odml.avi";
    if (std::filesystem::exists(path)) return path;
    media::AviLayout source;
    if (media::ReadAviLayout(Avi("mjpeg"), 0, &source) != media::AviError::None) return "";
    const auto bytes = fixtures::ReadFile(Avi("mjpeg"));
    media::AviWriterOptions o;
    o.width = 160;
    o.height = 120;
    o.riffLimit = 24 * 1024;
    int error = 0;
    auto w = media::AviWriter::create(path, o, &error);
    if (!w) return "";
    for (const auto& c : source.chunks)
        if (w->writeFrame(&bytes[std::size_t(c.offset)], c.size) != 0) return "";
    return w->finish() == 0 ? path : "";
}

}  // namespace

TEST(Reader, AnOpenDmlFileIsListedFromItsIndexesAsAWalkWouldListIt) {
    const std::string path = OpenDmlCopy();
    ASSERT_FALSE(path.empty());
    media::AviLayout indexed;
    ASSERT_EQ(media::ReadAviLayout(path, 0, &indexed), media::AviError::None);
    EXPECT_TRUE(indexed.fromOdmlIndex);
    ASSERT_EQ(indexed.chunks.size(), 30u);

    // The same file with its super index emptied (as a killed capture leaves it) is walked.
    auto bytes = fixtures::ReadFile(path);
    const char tag[] = "indx";
    std::size_t at = 0;
    for (std::size_t i = 12; i + 8 <= bytes.size() && !at; ++i)
        if (std::memcmp(&bytes[i], tag, 4) == 0) at = i;
    ASSERT_NE(at, 0u);
    std::memset(&bytes[at + 8 + 4], 0, 4);  // nEntriesInUse
    const std::string walkedPath = fixtures::Dir() + "/odml-walked.avi";
    fixtures::WriteFile(walkedPath, bytes);
    media::AviLayout walked;
    ASSERT_EQ(media::ReadAviLayout(walkedPath, 0, &walked), media::AviError::None);
    EXPECT_FALSE(walked.fromOdmlIndex);
    ASSERT_EQ(walked.chunks.size(), indexed.chunks.size());
    for (std::size_t k = 0; k < walked.chunks.size(); ++k) {
        EXPECT_EQ(walked.chunks[k].offset, indexed.chunks[k].offset) << k;
        EXPECT_EQ(walked.chunks[k].size, indexed.chunks[k].size) << k;
        EXPECT_EQ(indexed.chunks[k].key, 1) << k;
    }

    // Frames come out as the original file's.
    auto reader = media::VideoReader::open(path, 0);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->frameCount(), 30);
    for (std::int64_t k : {29, 3, 17})
        EXPECT_LE(
            fixtures::DiffToFfmpeg(Dib(*reader, reader->frame(k)).data(), Avi("mjpeg"), long(k)),
            1.0);

    // Cut inside its last part: the lost part index sends the reader back to a walk.
    bytes = fixtures::ReadFile(path);
    bytes.resize(bytes.size() - 600);
    const std::string cutPath = fixtures::Dir() + "/odml-cut.avi";
    fixtures::WriteFile(cutPath, bytes);
    media::AviLayout cut;
    ASSERT_EQ(media::ReadAviLayout(cutPath, 0, &cut), media::AviError::None);
    EXPECT_FALSE(cut.fromOdmlIndex);
    EXPECT_GE(cut.chunks.size(), 28u);
}

namespace {
QStringList* g_logged = nullptr;
void Record(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (g_logged) g_logged->append(QString::fromUtf8(context.category) + ": " + text);
}
}  // namespace

TEST(Reader, ARefusedFileSaysWhyInTheDeveloperLogOnlyWhenItIsOn) {
    const std::string text = fixtures::Dir() + "/not-avi.avi";
    fixtures::WriteFile(text, std::vector<std::uint8_t>(64, 'x'));
    QStringList logged;
    g_logged = &logged;
    const QtMessageHandler before = qInstallMessageHandler(Record);
    EXPECT_EQ(media::VideoReader::open(text, 0), nullptr);
    EXPECT_TRUE(logged.isEmpty()) << logged.join("\n").toStdString();  // quiet by default
    QLoggingCategory::setFilterRules("vistrel.media=true");
    EXPECT_EQ(media::VideoReader::open(text, 0), nullptr);
    EXPECT_EQ(media::VideoReader::open(Avi("audiofirst"), 0), nullptr);
    QLoggingCategory::setFilterRules("");
    qInstallMessageHandler(before);
    g_logged = nullptr;
    const QString all = logged.join("\n");
    for (const QString& line : logged)
        EXPECT_TRUE(line.startsWith("vistrel.media: ")) << line.toStdString();
    EXPECT_TRUE(all.contains("not-avi.avi: not an AVI file")) << all.toStdString();
    EXPECT_TRUE(all.contains("audiofirst.avi: the stream is not video")) << all.toStdString();
}

// A converted picture is written within its rows: swscale's x86 YUV-to-RGB shortcut (taken for
// even heights without accurate rounding) writes whole groups of 8 pixels, past the end of a
// picture whose width is not a multiple of 8. Found by fuzz_frame as heap corruption.
TEST(Converter, WritesNothingPastTheLastPixelOfATightPicture) {
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P}) {
        for (const int width : {1, 2, 6, 7, 9, 14}) {
            for (const int height : {2, 4, 10}) {
                SCOPED_TRACE(std::to_string(format) + " " + std::to_string(width) + "x" +
                             std::to_string(height));
                std::vector<std::uint8_t> yuv(std::size_t(width) * height * 3, 0x80);
                media::PictureRef in;
                ASSERT_TRUE(
                    media::DescribePacked(format, width, height, yuv.data(), yuv.size(), &in));
                for (const AVPixelFormat to : {AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB32}) {
                    const int stride = width * (to == AV_PIX_FMT_BGR24 ? 3 : 4);
                    std::vector<std::uint8_t> out(std::size_t(stride) * height + 64, 0xA5);
                    std::uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
                    const int strides[4] = {stride, 0, 0, 0};
                    media::FrameConverter conv;
                    for (const auto quality : {media::FrameConverter::Quality::Stored,
                                               media::FrameConverter::Quality::Display}) {
                        ASSERT_TRUE(conv.convert(in, to, width, height, planes, strides, quality));
                        const auto tail = std::vector<std::uint8_t>(out.end() - 64, out.end());
                        EXPECT_EQ(tail, std::vector<std::uint8_t>(64, 0xA5));
                    }
                }
            }
        }
    }
}

// swscale's SIMD code reads whole groups of pixels past a row's end, also past the last row,
// where a camera's picture may end at the end of its memory (found by fuzz_frame: NV12 1 x 48
// read past its end). The room the converter's callers leave after a picture must be enough
// for every conversion of every camera format: here that room ends at an unreadable page.
TEST(Converter, ReadsNoMoreThanThePaddingPastATightPicture) {
    const long page = sysconf(_SC_PAGESIZE);
    const AVPixelFormat formats[] = {AV_PIX_FMT_NV12,    AV_PIX_FMT_NV21,    AV_PIX_FMT_YUYV422,
                                     AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P,
                                     AV_PIX_FMT_RGB24,   AV_PIX_FMT_BGR24,   AV_PIX_FMT_GRAY8};
    media::FrameConverter conv;  // one for all, as a camera's is: its context is reused
    for (const AVPixelFormat format : formats) {
        for (const int width : {1, 2, 3, 7, 17, 33}) {
            for (const int height : {1, 2, 3, 48}) {
                SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " " +
                             std::to_string(width) + "x" + std::to_string(height));
                const int size = av_image_get_buffer_size(format, width, height, 1);
                ASSERT_GT(size, 0);
                const std::size_t room = std::size_t(size) + media::kPicturePadding;
                const std::size_t pages = (room + page - 1) / page + 1;
                auto* map =
                    static_cast<std::uint8_t*>(mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
                ASSERT_NE(map, MAP_FAILED);
                std::uint8_t* guard = map + (pages - 1) * page;
                ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
                std::uint8_t* data = guard - room;
                std::memset(data, 0x80, std::size_t(size));
                media::PictureRef in;
                ASSERT_TRUE(
                    media::DescribePacked(format, width, height, data, std::size_t(size), &in));
                std::vector<std::uint8_t> dib;
                EXPECT_TRUE(conv.toDib(in, width, height, &dib, false));
                for (const auto& [w, h] : {std::pair{width, height}, std::pair{160, 120}}) {
                    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 4);
                    EXPECT_TRUE(conv.toRgb32(in, w, h, rgb.data(), w * 4));
                }
                // The encoder's input, as the capture file takes a raw frame.
                std::vector<std::uint8_t> yuv(
                    std::size_t(av_image_get_buffer_size(AV_PIX_FMT_YUVJ420P, width, height, 64)) +
                    64);
                std::uint8_t* planes[4] = {};
                int strides[4] = {};
                av_image_fill_arrays(planes, strides, yuv.data(), AV_PIX_FMT_YUVJ420P, width,
                                     height, 64);
                EXPECT_TRUE(conv.convert(in, AV_PIX_FMT_YUVJ420P, width, height, planes, strides,
                                         media::FrameConverter::Quality::Stored));
                munmap(map, pages * page);
            }
        }
    }
}
