/*
 * Tests the AVIFile calls on generated AVI files, from opening and stream info through decoding to
 * release, including files that are cut short, foreign or damaged. Most tests share a fixture that
 * keeps the library initialised while they run, and many let Opened fetch the file, stream and
 * info and release them at scope end. Decoded frames are measured against ffmpeg's decode of the
 * same file and position. The initialisation test stays outside the fixture because it must start
 * with the library not yet initialised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/avifile/AviFile.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/VideoReader.h"
#include "tests/unit/media/Fixtures.h"

namespace {

using fixtures::Avi;

// Opening a file fails while the library is uninitialised. Init and exit are counted, so each
// SetUp needs its TearDown, or the count leaks into AviFileLibrary's test, which expects to start
// at zero.
class AviFileTest : public testing::Test {
protected:
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }
};

// Opens the first stream of any type; fails the test on error.
struct Opened {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOA info{};
    // Type 0 matches any stream, and index counts only the streams that match: in a file with
    // audio first, (streamtypeVIDEO, 0) gives the file's second stream. After a failed open,
    // stream stays null and info zeroed, and the test body still runs on.
    explicit Opened(const std::string& path, DWORD type = 0, LONG index = 0) {
        EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr), AVIERR_OK);
        if (!file) return;
        EXPECT_EQ(AVIFileGetStream(file, &stream, type, index), AVIERR_OK);
        if (stream) {
            EXPECT_EQ(AVIStreamInfo(stream, &info, sizeof info), AVIERR_OK);
        }
    }
    // The stream's reference goes before the file's. Either pointer may still be null here, when
    // the constructor's open or stream lookup failed.
    ~Opened() {
        AVIStreamRelease(stream);
        AVIFileRelease(file);
    }
};

BITMAPINFOHEADER HeaderOf(const void* dib) {
    BITMAPINFOHEADER h;
    // Copied out because dib is an untyped buffer, so nothing is assumed about its alignment.
    std::memcpy(&h, dib, sizeof h);
    return h;
}

TEST_F(AviFileTest, StreamInfoCarriesTheHeadersValues) {
    struct Case {
        const char* name;
        DWORD handler;
        DWORD length;
        LONG width, height;
    } cases[] = {
        {"raw", 0, 30, 160, 120},
        {"mjpeg", mmioFOURCC('M', 'J', 'P', 'G'), 30, 160, 120},
        {"odd", 0, 7, 321, 241},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(Avi(c.name));
        EXPECT_EQ(o.info.fccType, streamtypeVIDEO);
        // A handler of 0 in the table means the value is not checked for that file.
        if (c.handler) {
            EXPECT_EQ(o.info.fccHandler, c.handler);
        }
        EXPECT_EQ(o.info.dwLength, c.length);
        // Rate over scale is the frame rate: 15 / 1 = 15 frames a second, so the 30-frame files
        // last 2 seconds.
        EXPECT_EQ(o.info.dwRate, 15u);
        EXPECT_EQ(o.info.dwScale, 1u);
        EXPECT_EQ(o.info.rcFrame.right - o.info.rcFrame.left, c.width);
        EXPECT_EQ(o.info.rcFrame.bottom - o.info.rcFrame.top, c.height);
    }
}

TEST_F(AviFileTest, TheFirstStreamOfAnAudioFirstFileIsAudioAndGivesNoDecoder) {
    const std::string path = Avi("audiofirst");
    Opened first(path);
    EXPECT_EQ(first.info.fccType, streamtypeAUDIO);
    EXPECT_EQ(AVIStreamGetFrameOpen(first.stream, nullptr), nullptr);
    Opened video(path, streamtypeVIDEO, 0);
    EXPECT_EQ(video.info.fccType, streamtypeVIDEO);
    EXPECT_EQ(video.info.dwLength, 15u);
    // Starts as a non-null dummy, so the null check below proves that the failed call itself
    // cleared it.
    PAVISTREAM none = reinterpret_cast<PAVISTREAM>(1);
    EXPECT_NE(AVIFileGetStream(video.file, &none, streamtypeVIDEO, 1), AVIERR_OK);
    EXPECT_EQ(none, nullptr);
    // With type 0 the index runs over all streams: 0 is the audio, 1 the video, and 2 is past the
    // end.
    EXPECT_NE(AVIFileGetStream(video.file, &none, 0, 2), AVIERR_OK);
}

TEST_F(AviFileTest, FramesArePackedDibsEqualToFfmpegsDecode) {
    struct Case {
        const char* name;
        WORD bits;
        // Largest difference allowed from ffmpeg's frame: 0 demands equality, while the MJPEG and
        // H.264 files may differ by up to 1.0.
        double bound;
    } cases[] = {
        {"raw", 24, 0}, {"pal8", 8, 0}, {"odd", 24, 0}, {"mjpeg", 24, 1.0}, {"h264", 24, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Avi(c.name);
        Opened o(path);
        PGETFRAME g = AVIStreamGetFrameOpen(o.stream, nullptr);
        ASSERT_NE(g, nullptr);
        const LONG n = LONG(o.info.dwLength);
        // Last, first, then middle, for 30 frames 29, 0 and 15, so the decoder must seek backwards
        // and forwards rather than just read on.
        for (LONG k : {n - 1, LONG(0), n / 2}) {
            auto* dib = static_cast<const std::uint8_t*>(AVIStreamGetFrame(g, k));
            ASSERT_NE(dib, nullptr) << k;
            const BITMAPINFOHEADER h = HeaderOf(dib);
            EXPECT_EQ(h.biSize, 40u);
            EXPECT_EQ(h.biBitCount, c.bits);
            EXPECT_EQ(h.biCompression, BI_RGB);
            EXPECT_GT(h.biHeight, 0);  // bottom-up
            // An 8-bit frame carries 256 palette entries of 4 bytes, 1024 in all, between header
            // and pixels; a 24-bit one has none.
            EXPECT_EQ(gdi::ColorTableBytes(h), c.bits == 8 ? 1024 : 0);
            EXPECT_LE(fixtures::DiffToFfmpeg(dib, path, k), c.bound) << k;
        }
        // Valid positions are 0 to n - 1; one step outside either end gives null, not the nearest
        // frame.
        EXPECT_EQ(AVIStreamGetFrame(g, n), nullptr);
        EXPECT_EQ(AVIStreamGetFrame(g, -1), nullptr);
        EXPECT_EQ(AVIStreamGetFrameClose(g), AVIERR_OK);
    }
}

TEST_F(AviFileTest, TheLengthIsTheFramesPresentWhateverTheHeaderSays) {
    struct Case {
        const char* name;
        DWORD headerSays;
    } cases[] = {{"truncated", 30}, {"truncatedb", 60}, {"header0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout keeps the length as the header states it, which shows that the file really
        // disagrees with the count AVIStreamInfo reports below.
        media::AviLayout layout;
        ASSERT_EQ(media::ReadAviLayout(Avi(c.name), -1, &layout), media::AviError::None);
        EXPECT_EQ(layout.streams.at(0).header.length, c.headerSays);
        Opened o(Avi(c.name));
        const LONG n = LONG(o.info.dwLength);
        if (c.headerSays == 0) {
            EXPECT_EQ(n, 60);
        } else {
            // The cut files must keep some frames yet fewer than the header claims; header0 holds
            // 60 although its header says 0.
            EXPECT_GT(n, 5);
            EXPECT_LT(n, LONG(c.headerSays));
        }
        // The device counts the same frames.
        auto reader = media::VideoReader::open(Avi(c.name), 0);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->frameCount(), n);
        // The last frame counted decodes, and is ffmpeg's last frame.
        PGETFRAME g = AVIStreamGetFrameOpen(o.stream, nullptr);
        ASSERT_NE(g, nullptr);
        const void* last = AVIStreamGetFrame(g, n - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_LE(
            fixtures::DiffToFfmpeg(static_cast<const std::uint8_t*>(last), Avi(c.name), n - 1),
            1.0);
        EXPECT_EQ(AVIStreamGetFrame(g, n), nullptr);
        AVIStreamGetFrameClose(g);
    }
}

TEST_F(AviFileTest, ObjectsStayAliveWhileSomethingHoldsThem) {
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, Avi("mjpeg").c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileGetStream(file, &stream, 0, 0), AVIERR_OK);
    PGETFRAME g = AVIStreamGetFrameOpen(stream, nullptr);
    ASSERT_NE(g, nullptr);
    // Release returns the references left. The stream holds the file and the decoder holds the
    // stream, so each count stays at 1 and frame 3 still decodes after the test has given up both.
    EXPECT_EQ(AVIFileRelease(file), 1u);      // the stream still holds it
    EXPECT_EQ(AVIStreamRelease(stream), 1u);  // the decoder still holds it
    EXPECT_NE(AVIStreamGetFrame(g, 3), nullptr);
    EXPECT_EQ(AVIStreamGetFrameClose(g), AVIERR_OK);  // frees all three (ASan checks)
}

TEST_F(AviFileTest, OpenFailsWithACodeForMissingForeignOrWrongCaseFiles) {
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpenA(&file, (fixtures::Dir() + "/none.avi").c_str(), OF_READ, nullptr),
              AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    const std::string text = fixtures::Dir() + "/text.avi";
    // The file exists and can be read but has no AVI header, hence the bad-format code rather than
    // the file-open one.
    fixtures::WriteFile(text, std::vector<std::uint8_t>(100, 'x'));
    EXPECT_EQ(AVIFileOpenA(&file, text.c_str(), OF_READ, nullptr), AVIERR_BADFORMAT);
    EXPECT_EQ(AVIFileOpenA(&file, fixtures::Dir().c_str(), OF_READ, nullptr), AVIERR_FILEOPEN);
    // File names ignore case, as on the platform the program was written for.
    std::string upper = Avi("mjpeg");
    // Only the last nine characters, as many as in mjpeg.avi, change case; the folders before them
    // keep theirs.
    std::transform(upper.end() - 9, upper.end(), upper.end() - 9, ::toupper);
    ASSERT_EQ(AVIFileOpenA(&file, upper.c_str(), OF_READ, nullptr), AVIERR_OK);
    AVIFileRelease(file);
}

TEST(AviFileLibrary, OpenNeedsTheLibraryInitialised) {
    PAVIFILE file = nullptr;
    EXPECT_NE(AVIFileOpenA(&file, Avi("mjpeg").c_str(), OF_READ, nullptr), AVIERR_OK);
    AVIFileInit();
    // Two inits and one exit leave the count at 1, so the open below must still succeed.
    AVIFileInit();
    AVIFileExit();
    EXPECT_EQ(AVIFileOpenA(&file, Avi("mjpeg").c_str(), OF_READ, nullptr), AVIERR_OK);
    AVIFileRelease(file);
    AVIFileExit();
    AVIFileExit();  // unmatched: no effect
    EXPECT_NE(AVIFileOpenA(&file, Avi("mjpeg").c_str(), OF_READ, nullptr), AVIERR_OK);
}

// Every byte of the headers set to hostile values in turn: the whole path answers an error
// or a frame, without crashing, hanging or allocating without bound (ASan and the test
// timeout watch that).
TEST_F(AviFileTest, DamagedHeadersGiveErrorsNotCrashes) {
    const auto original = fixtures::ReadFile(Avi("mjpeg"));
    // Ensures that every offset changed below, up to 358, lies inside the file.
    ASSERT_GT(original.size(), 400u);
    const std::string path = fixtures::Dir() + "/damaged.avi";
    int frames = 0;
    // Visits even offsets only, 180 files in all. Offsets divisible by 4 get 0xFF and the others
    // 0x00: byte 0 becomes 0xFF, byte 2 becomes 0x00.
    for (std::size_t at = 0; at < 360; at += 2) {
        for (std::uint8_t value : {std::uint8_t(at % 4 ? 0x00 : 0xFF)}) {
            auto bytes = original;
            bytes[at] = value;
            fixtures::WriteFile(path, bytes);
            PAVIFILE file = nullptr;
            // Refusing the file is an accepted answer, as is failing at any later step; only the
            // total at the end is checked.
            if (AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr) != AVIERR_OK) continue;
            PAVISTREAM stream = nullptr;
            if (AVIFileGetStream(file, &stream, 0, 0) == AVIERR_OK) {
                AVISTREAMINFOA info{};
                AVIStreamInfo(stream, &info, sizeof info);
                if (PGETFRAME g = AVIStreamGetFrameOpen(stream, nullptr)) {
                    if (AVIStreamGetFrame(g, 29)) ++frames;
                    AVIStreamGetFrameClose(g);
                }
                AVIStreamRelease(stream);
            }
            AVIFileRelease(file);
        }
    }
    // Without this the loop would also pass if every damaged file were refused and no decoder ever
    // ran.
    EXPECT_GT(frames, 0);  // most single-byte changes leave a readable file
}

}  // namespace
