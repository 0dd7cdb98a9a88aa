// One camera frame as a V4L2 buffer hands it over, through what the capture service does with
// a frame. The first bytes are what the driver negotiated (pixel format, size, bytes per line);
// the rest is the buffer, in an allocation of exactly its size, so that any read past it is an
// over-read. The frame is copied out of the buffer as the driver does, passes the engine's
// damaged-frame check, is converted for the preview, stored as a BMP file, and written into a
// capture file (once, then repeated for an empty slot), which must then hold exactly those two
// chunks.

#include <linux/videodev2.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/Scratch.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/picture/Bmp.h"
#include "platform/vfw/CaptureEngine.h"
#include "platform/vfw/CaptureFile.h"
#include "platform/vfw/FrameConvert.h"

namespace {

// The formats the driver accepts from a camera.
constexpr std::uint32_t kFormats[] = {
    V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG,  V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,
    V4L2_PIX_FMT_NV12,  V4L2_PIX_FMT_NV21,  V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YUV422P,
    V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_GREY,
};
constexpr std::size_t kHeader = 7;  // format, width - 1, height - 1, bytes per line

std::string g_dir;
std::string g_bmp, g_avi;
vfw::CameraConverter* g_converter;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void AtExit() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// Stores the frame as "Store single image" does: one 24-bit DIB of the frame at its own size,
// written as a BMP file. A whole raw frame must always be stored.
void StoreImage(const vfw::Frame& frame) {
    std::vector<std::uint8_t> dib;
    if (!g_converter->toDib(frame, &dib)) {
        if (!vfw::IsJpeg(frame.pixelFormat)) Fail("a whole raw frame could not be stored");
        return;
    }
    media::BITMAPINFOHEADER header;
    if (dib.size() < sizeof header) Fail("a DIB shorter than its header");
    std::memcpy(&header, dib.data(), sizeof header);
    if (!vfw::IsJpeg(frame.pixelFormat) &&
        (header.biWidth != frame.width || header.biHeight != frame.height))
        Fail("a stored image of another size than the frame");
    if (!media::WriteBmpFile(g_bmp, reinterpret_cast<const media::BITMAPINFOHEADER*>(dib.data()),
                             dib.size()))
        Fail("the stored image was not written");
    std::error_code ec;
    if (std::filesystem::file_size(g_bmp, ec) != 14 + dib.size())
        Fail("the BMP file has the wrong size");
}

// The frame into a capture file as the capture engine writes it: the frame, then a repeat of
// it for a slot the camera left empty. A raw frame of the file's size must always go in.
void Capture(const vfw::Frame& frame) {
    media::AviWriterOptions options;
    options.width = frame.width;
    options.height = frame.height;
    vfw::CaptureFile file;
    if (file.create(g_avi, options, 4) != 0) Fail("the capture file cannot be created");
    if (!file.prepare(frame)) {
        if (!vfw::IsJpeg(frame.pixelFormat))
            Fail("a whole raw frame was not prepared for the file");
        return;
    }
    if (file.commit() != 0 || file.writePrepared() != 0 || file.writeRepeat() != 0 ||
        file.finish() != 0)
        Fail("the frame was not written");
    media::AviLayout layout;
    if (media::ReadAviLayout(g_avi, 0, &layout) != media::AviError::None ||
        layout.chunks.size() != 2 || layout.chunks[0].size == 0 ||
        layout.chunks[0].size != layout.chunks[1].size)
        Fail("the capture file does not hold the frame and its repeat");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);  // never destroyed, as Qt's teardown at exit is not safe
    av_log_set_level(AV_LOG_QUIET);
    g_dir = fuzz::MakeScratchFolder("vistrel-fuzz-frame");
    g_bmp = g_dir + "/Image1.bmp";
    g_avi = g_dir + "/Video.avi";
    std::atexit(AtExit);
    g_converter = new vfw::CameraConverter;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    vfw::Frame frame;
    frame.pixelFormat = kFormats[data[0] % std::size(kFormats)];
    frame.width = 1 + (data[1] | data[2] << 8) % 720;
    frame.height = 1 + (data[3] | data[4] << 8) % 576;
    const int bytesPerLine = data[5] | data[6] << 8;  // 0: packed rows
    // The buffer as the camera filled it, with nothing readable after it.
    const std::vector<std::uint8_t> buffer(data + kHeader, data + size);
    if (!vfw::CopyTight(frame.pixelFormat, frame.width, frame.height, bytesPerLine, buffer.data(),
                        buffer.size(), frame.data))
        return 0;  // too short for the negotiated size: the driver drops it
    if (!vfw::CaptureEngine::accept(frame)) return 0;  // damaged
    const bool jpeg = vfw::IsJpeg(frame.pixelFormat);
    const auto& d = frame.data;
    if (jpeg && (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8 || d[d.size() - 2] != 0xFF ||
                 d.back() != 0xD9))
        Fail("a JPEG frame accepted that does not run from its start marker to its end marker");

    // The preview, at the window's size and at the frame's own.
    const QImage preview = g_converter->toImage(frame, QSize(160, 120));
    if (!preview.isNull() && preview.size() != QSize(160, 120)) Fail("a preview of the wrong size");
    const QImage image = g_converter->toImage(frame);
    if (!jpeg && (image.isNull() || image.size() != QSize(frame.width, frame.height)))
        Fail("a whole raw frame not shown at its own size");
    StoreImage(frame);
    Capture(frame);
    return 0;
}
