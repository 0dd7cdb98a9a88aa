// The AVI writer, judged by ffprobe/ffmpeg and by our own reader: counts, rate, index,
// OpenDML beyond the RIFF limit, and what a killed process or a full disk leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "platform/media/avi/AviWriter.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/media/picture/Mjpeg.h"
#include "platform/vfw/TestPattern.h"
#include "tests/unit/vfw/VfwTestSupport.h"

namespace {

using namespace vfwtest;

// `count` JPEG pictures of the test pattern, frame i carrying bar code i.
std::vector<std::vector<std::uint8_t>> JpegFrames(int count, int width = 320, int height = 240) {
    vfw::TestPatternOptions o;
    o.realTime = false;
    o.width = width;
    o.height = height;
    auto cam = vfw::MakeTestPattern(o);
    cam->start(15);
    auto enc = media::MjpegEncoder::create(width, height, 4);
    std::vector<std::vector<std::uint8_t>> out;
    // One Frame is handed to each nextFrame call, so every picture is encoded before the next call
    // fills it again. The check is an EXPECT because gtest's ASSERT macros only compile in
    // functions returning void.
    vfw::Frame f;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(cam->nextFrame(f, 100, nullptr), 0);
        media::PictureRef pic;
        media::DescribePacked(AV_PIX_FMT_YUV420P, width, height, f.data.data(), f.data.size(),
                              &pic);
        out.push_back(enc->encode(pic));
    }
    return out;
}

// The bar codes a file must decode to, in order: Expected(0, 3) gives 0, 1, 2. Comparing whole
// lists catches lost, repeated and swapped frames, which a bare count would miss.
std::vector<int> Expected(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(from + i);
    return v;
}

// The size must match the JpegFrames defaults. The rate is left at the writer's default, and
// ExpectPlayable relies on that being 15 fps.
media::AviWriterOptions Options() {
    media::AviWriterOptions o;
    o.width = 320;
    o.height = 240;
    return o;
}

// Holds only for files whose bar codes start at 0. The ASSERT inside ends this helper alone; the
// calling test carries on.
void ExpectPlayable(const std::string& path, int frames, const std::string& scratch) {
    const auto probe = Probe(path);
    // The header's count and the packets found are checked apart, because a writer that stops
    // early can leave them different.
    EXPECT_EQ(probe.headerFrames, frames) << path;
    EXPECT_EQ(probe.packets, frames) << path;
    EXPECT_EQ(probe.rate, "15/1");
    std::string errors;
    const auto decoded = DecodeAll(path, scratch, &errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Barcodes(decoded), Expected(0, frames));
    auto reader = media::VideoReader::open(path, 0);
    ASSERT_TRUE(reader) << path;
    EXPECT_EQ(reader->frameCount(), frames);
}

TEST(AviWriter, WritesFifteenFpsWithAnIndexThatFfprobeAndOurReaderCountAlike) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Video.avi").toStdString();
    const auto frames = JpegFrames(40);
    int error = 0;
    auto w = media::AviWriter::create(path, Options(), &error);
    ASSERT_TRUE(w) << error;
    for (const auto& f : frames) ASSERT_EQ(w->writeFrame(f.data(), f.size()), 0);
    ASSERT_EQ(w->finish(), 0);
    ExpectPlayable(path, 40, dir.filePath("png").toStdString());

    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::uint32_t usPerFrame = 0;
    // Offset 32 is the first field of 'avih': 12 bytes of RIFF header, 12 of the 'hdrl' list
    // header and 8 of chunk header come before it. At 15 fps it holds 1000000 / 15 = 66666.67,
    // rounded to 66667.
    std::memcpy(&usPerFrame, bytes.constData() + 32, 4);
    EXPECT_EQ(usPerFrame, 66667u);
    EXPECT_TRUE(bytes.contains("idx1"));
    EXPECT_FALSE(bytes.contains("AVIX"));
}

TEST(AviWriter, GoesOpenDmlPastTheRiffLimit) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.avi").toStdString();
    const auto frames = JpegFrames(60);
    auto o = Options();
    o.riffLimit = 96 * 1024;  // a few frames a RIFF
    int error = 0;
    auto w = media::AviWriter::create(path, o, &error);
    ASSERT_TRUE(w);
    for (const auto& f : frames) ASSERT_EQ(w->writeFrame(f.data(), f.size()), 0);
    ASSERT_EQ(w->finish(), 0);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_GE(bytes.count("AVIX"), 2);
    // The first RIFF is of type 'AVI ' and each later one 'AVIX', each with its own 'ix00' index.
    // Two AVIX parts therefore mean three indexes.
    EXPECT_EQ(bytes.count("ix00"), bytes.count("AVIX") + 1);
    ExpectPlayable(path, 60, dir.filePath("png").toStdString());
}

TEST(AviWriter, KilledWriterLeavesHeaderCountsThatMatchTheFrames) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("killed.avi").toStdString();
    const auto frames = JpegFrames(25);
    // The frames are encoded before the fork, so the child only has to write them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto o = Options();
        o.headerRefresh = std::chrono::milliseconds(0);  // after every frame
        int error = 0;
        auto w = media::AviWriter::create(path, o, &error);
        // The child reports failure by exit code, as a gtest failure recorded there would not
        // reach the parent. _exit also skips the destructor of QTemporaryDir, which would delete
        // the folder the parent still has to read.
        for (const auto& f : frames)
            if (!w || w->writeFrame(f.data(), f.size()) != 0) _exit(2);
        // SIGKILL can't be caught, so neither finish() nor any destructor runs, and the file stays
        // as the last write left it.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ExpectPlayable(path, 25, dir.filePath("png").toStdString());
}

TEST(AviWriter, KilledCaptureLosesAtMostAboutASecondOfCount) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("killed.avi").toStdString();
    const auto frames = JpegFrames(40);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int error = 0;
        auto w =
            media::AviWriter::create(path, Options(), &error);  // headers refreshed each second
        for (const auto& f : frames) {
            if (!w || w->writeFrame(f.data(), f.size()) != 0) _exit(2);
            // Writing at about 15 fps makes 40 frames last some 2.7 seconds, long enough for timed
            // header refreshes to happen along the way.
            usleep(66667);
        }
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto probe = Probe(path);
    EXPECT_EQ(probe.packets, 40);
    EXPECT_LE(probe.headerFrames, 40);
    // One second is 15 frames, and one more is allowed for timing, so the header must count at
    // least 24 of the 40.
    EXPECT_GE(probe.headerFrames, 40 - 16) << "the header lags the frames by more than a second";
    std::string errors;
    EXPECT_EQ(Barcodes(DecodeAll(path, dir.filePath("png").toStdString(), &errors)),
              Expected(0, 40));
    EXPECT_EQ(errors, "");
}

TEST(AviWriter, FullDiskKeepsEveryFrameWrittenBeforeIt) {
    QTemporaryDir dir;
    const auto frames = JpegFrames(80);
    // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
    for (const rlim_t limit : {rlim_t(60000), rlim_t(150001)}) {
        const std::string path = dir.filePath(QString("full%1.avi").arg(limit)).toStdString();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The default action of SIGXFSZ would kill the child; with it ignored, the write
            // returns EFBIG instead.
            signal(SIGXFSZ, SIG_IGN);
            // Set in the child only, so the parent can still write its decoded pictures.
            rlimit r{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(100);
            int error = 0;
            auto w = media::AviWriter::create(path, Options(), &error);
            if (!w) _exit(101);
            int e = 0;
            for (const auto& f : frames)
                if ((e = w->writeFrame(f.data(), f.size())) != 0) break;
            if (e != EFBIG) _exit(102);
            // finish() works under the same limit, so whatever it adds must fit too. Its result is
            // not checked here; the parent judges the file.
            w->finish();
            // An exit status keeps 8 bits, enough for 80 frames. The failure codes 100 to 102 lie
            // above that, so they trip the parent's check for fewer than 80.
            _exit(int(w->frameCount()));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int written = WEXITSTATUS(status);
        ASSERT_GT(written, 0) << "limit " << limit;
        ASSERT_LT(written, 80) << "limit " << limit;
        ExpectPlayable(path, written, dir.filePath(QString("png%1").arg(limit)).toStdString());
    }
}

TEST(AviWriter, UnwritableFolderIsReportedNotCreated) {
    int error = 0;
    EXPECT_FALSE(media::AviWriter::create("/nonexistent-folder/Video.avi", Options(), &error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
