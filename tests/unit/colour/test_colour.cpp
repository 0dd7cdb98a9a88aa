// Stored pictures keep their colours: a frame stored as a BMP, from the playback side (AVI
// service, device-context image, toolkit bitmap) or from the capture side (a camera's JPEG
// grabbed and saved by the capture window), matches ffmpeg's conversion of the same frame
// with the same matrix and range; and one camera picture stored from both sides is one BMP.
#include <gtest/gtest.h>
#include <stdio.h>

#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/avifile/AviFile.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Vcl.h"
#include "platform/vfw/Driver.h"
#include "platform/vfw/Vfw.h"
#include "platform/win/Win.h"
#include "tests/unit/media/Fixtures.h"

namespace {

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

std::vector<std::uint8_t> ReadCommand(const std::string& cmd) {
    std::vector<std::uint8_t> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// ffmpeg's own conversion of the first frame to top-down BGR24, reading the YUV values with
// the given matrix ("bt601", "bt709") and range ("tv" limited, "pc" full).
std::vector<std::uint8_t> FfmpegBgr(const std::string& file, const char* matrix,
                                    const char* range) {
    return ReadCommand("ffmpeg -v error -i " + Quote(file) +
                       " -frames:v 1 -vf scale=in_color_matrix=" + matrix + ":in_range=" + range +
                       ",format=bgr24 -f rawvideo -");
}

// The pixels of a 24-bit BMP file as top-down BGR24; empty for anything else.
std::vector<std::uint8_t> BmpPixels(const std::string& path, int* width, int* height) {
    const auto bytes = fixtures::ReadFile(path);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return {};
    std::uint32_t off;
    std::int32_t w, h;
    std::uint16_t bits;
    std::memcpy(&off, &bytes[10], 4);
    std::memcpy(&w, &bytes[18], 4);
    std::memcpy(&h, &bytes[22], 4);
    std::memcpy(&bits, &bytes[28], 2);
    const bool topDown = h < 0;
    if (topDown) h = -h;
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    if (bits != 24 || w <= 0 || h <= 0 || off + stride * std::size_t(h) > bytes.size()) return {};
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = &bytes[off + stride * std::size_t(topDown ? y : h - 1 - y)];
        out.insert(out.end(), row, row + std::size_t(w) * 3);
    }
    *width = w;
    *height = h;
    return out;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    const double mse = sum / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// "Image2.bmp" as the playback side stores it: the AVI service's frame, made an image by
// the device-context service, saved by the toolkit's bitmap.
void StoreFromPlayback(const std::string& avi, const std::string& bmp) {
    AVIFileInit();
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, avi.c_str(), OF_READ, nullptr), AVIERR_OK);
    ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK);
    PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr);
    ASSERT_NE(frames, nullptr);
    const auto* dib = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, 0));
    ASSERT_NE(dib, nullptr);
    const auto* bits =
        reinterpret_cast<const std::uint8_t*>(dib) + dib->biSize + gdi::ColorTableBytes(*dib);
    HDC dc = GetDC(0);
    {
        vcl::TBitmap bitmap;
        bitmap.SetHandle(CreateDIBitmap(dc, dib, CBM_INIT, bits,
                                        reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS));
        bitmap.SaveToFile(bmp);
    }
    ReleaseDC(0, dc);
    AVIStreamGetFrameClose(frames);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    AVIFileExit();
}

// A camera that delivers one JPEG picture over and over, as an MJPEG webcam does.
class StillCamera final : public vfw::Driver {
public:
    StillCamera(std::vector<std::uint8_t> jpeg, int width, int height)
        : jpeg_(std::move(jpeg)),
          format_{base::FourCC('M', 'J', 'P', 'G'), width, height, "MJPG"} {}
    std::vector<vfw::VideoFormat> formats() override { return {format_}; }
    vfw::VideoFormat format() override { return format_; }
    int setFormat(const vfw::VideoFormat& f) override { return f == format_ ? 0 : EINVAL; }
    std::vector<vfw::Control> controls() override { return {}; }
    int setControl(std::uint32_t, std::int32_t) override { return EINVAL; }
    int start(double) override { return 0; }
    void stop() override {}
    double rate() override { return 15; }
    bool live() const override { return false; }
    int nextFrame(vfw::Frame& f, int, std::uint32_t*) override {
        f.pixelFormat = format_.pixelFormat;
        f.width = format_.width;
        f.height = format_.height;
        f.data = jpeg_;
        f.sequence = sequence_++;
        return 0;
    }

private:
    const std::vector<std::uint8_t> jpeg_;
    const vfw::VideoFormat format_;
    std::uint32_t sequence_ = 0;
};

// "Image1.bmp" as the capture side stores it: the capture window connected to a camera that
// delivers `jpeg`, a grabbed frame saved.
void StoreFromCapture(const std::vector<std::uint8_t>& jpeg, int width, int height,
                      const std::string& bmp) {
    vfw::SetDriverTableForTesting([&] {
        vfw::DriverEntry e;
        e.name = "still";
        e.open = [&](int*) { return std::make_unique<StillCamera>(jpeg, width, height); };
        return std::vector<vfw::DriverEntry>{e};
    });
    QWidget host;
    host.resize(width, height);
    const HWND hostHandle =
        win::RegisterWindow(&host, [](UINT, WPARAM, LPARAM) { return LRESULT(0); });
    const HWND window =
        capCreateCaptureWindowA("c", WS_CHILD | WS_VISIBLE, 0, 0, width, height, hostHandle, 0);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(SendMessageA(window, WM_CAP_DRIVER_CONNECT, 0, 0));
    EXPECT_TRUE(SendMessageA(window, WM_CAP_GRAB_FRAME, 0, 0));
    EXPECT_TRUE(
        SendMessageA(window, WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(bmp.c_str())));
    SendMessageA(window, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    DestroyWindow(window);
    vfw::SetDriverTableForTesting(nullptr);
}

class StoredColours : public testing::Test {
protected:
    QTemporaryDir dir;
    std::string Path(const char* name) { return dir.filePath(name).toStdString(); }
    bool Ffmpeg(const std::string& args) {
        return fixtures::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=15 " +
                             args);
    }
};

TEST_F(StoredColours, PlaybackSideMatchesFfmpegWithTheFramesOwnMatrixAndRange) {
    struct Case {
        const char* name;
        std::string make;  // ffmpeg arguments after the source
        const char* matrix;
        const char* range;
        const char* wrongMatrix;  // a reading the stored picture must not match as well
        const char* wrongRange;
    } cases[] = {
        {"jpeg", "-frames:v 1 -c:v mjpeg -pix_fmt yuvj422p -q:v 2", "bt601", "pc", "bt601", "tv"},
        {"h264",
         "-frames:v 3 -vf scale=out_color_matrix=bt709:out_range=tv -c:v libx264 -preset veryfast "
         "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range "
         "tv",
         "bt709", "tv", "bt601", "tv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string avi = Path((std::string(c.name) + ".avi").c_str());
        ASSERT_TRUE(Ffmpeg(c.make + " " + Quote(avi)));
        const std::string bmp = Path("Image2.bmp");
        StoreFromPlayback(avi, bmp);
        int w = 0, h = 0;
        const auto stored = BmpPixels(bmp, &w, &h);
        ASSERT_EQ(w, 160);
        ASSERT_EQ(h, 120);
        const double right = Psnr(stored, FfmpegBgr(avi, c.matrix, c.range));
        const double wrong = Psnr(stored, FfmpegBgr(avi, c.wrongMatrix, c.wrongRange));
        RecordProperty(std::string("psnr_") + c.name, std::to_string(right));
        RecordProperty(std::string("psnr_wrong_reading_") + c.name, std::to_string(wrong));
        EXPECT_GE(right, 40) << "wrong reading scores " << wrong;
        EXPECT_LT(wrong, right - 6) << "the fixture does not tell the readings apart";
    }
}

// A stored frame goes from the decoder to the file in one conversion, handed on as it is:
// its pixels, row padding included (an odd width pads every row), are byte for byte those of
// the BMP ffmpeg writes of the same frame.
TEST_F(StoredColours, PlaybackSideStoresFfmpegsBmpByteForByte) {
    for (const char* codec : {"-c:v rawvideo -pix_fmt bgr24", "-c:v ffv1 -pix_fmt yuv420p"}) {
        SCOPED_TRACE(codec);
        const std::string avi = Path("odd.avi"), ours = Path("Image2.bmp"),
                          theirs = Path("ffmpeg.bmp");
        ASSERT_TRUE(
            fixtures::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=161x121:rate=15 "
                          "-frames:v 1 " +
                          std::string(codec) + " " + Quote(avi)));
        ASSERT_TRUE(
            fixtures::Run("ffmpeg -v error -y -i " + Quote(avi) + " -frames:v 1 " + Quote(theirs)));
        StoreFromPlayback(avi, ours);
        const auto a = fixtures::ReadFile(ours), b = fixtures::ReadFile(theirs);
        ASSERT_GE(a.size(), 54u);
        ASSERT_EQ(a.size(), b.size());
        std::uint32_t offA, offB;
        std::memcpy(&offA, &a[10], 4);
        std::memcpy(&offB, &b[10], 4);
        ASSERT_EQ(offA, 54u);
        ASSERT_EQ(offB, 54u);
        EXPECT_TRUE(std::equal(a.begin() + 54, a.end(), b.begin() + 54));
    }
}

TEST_F(StoredColours, OneCameraPictureStoredFromBothSidesIsOneBmp) {
    // A webcam's picture: full-range 4:2:2 JPEG. The AVI holds the same bytes as the camera gave.
    const std::string jpg = Path("frame.jpg"), avi = Path("camera.avi");
    ASSERT_TRUE(Ffmpeg("-frames:v 1 -c:v mjpeg -pix_fmt yuvj422p -q:v 3 " + Quote(jpg)));
    ASSERT_TRUE(fixtures::Run("ffmpeg -v error -y -i " + Quote(jpg) + " -c:v copy " + Quote(avi)));
    const auto jpeg = fixtures::ReadFile(jpg);
    ASSERT_FALSE(jpeg.empty());

    StoreFromCapture(jpeg, 160, 120, Path("Image1.bmp"));
    StoreFromPlayback(avi, Path("Image2.bmp"));
    int w = 0, h = 0;
    const auto captured = BmpPixels(Path("Image1.bmp"), &w, &h);
    ASSERT_EQ(w, 160);
    const double psnr = Psnr(captured, FfmpegBgr(jpg, "bt601", "pc"));
    RecordProperty("psnr_capture_side", std::to_string(psnr));
    EXPECT_GE(psnr, 40);
    EXPECT_EQ(fixtures::ReadFile(Path("Image1.bmp")), fixtures::ReadFile(Path("Image2.bmp")));
}

}  // namespace
