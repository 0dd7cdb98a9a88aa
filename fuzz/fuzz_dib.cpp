// A packed DIB to a device-dependent image, with any header, colour table and size, passed as
// the program passes a decoded frame: the header, the pixels behind the header and its colour
// table, and the whole as the BITMAPINFO. CreateDIBitmap is not told the buffer's size; it
// promises to read nothing beyond what the header describes, so an input whose header
// describes more bytes than it has is not a valid call and is skipped. Every other read
// outside the input is an over-read that AddressSanitizer reports.

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/DibBytes.h"
#include "platform/gdi/Gdi.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);  // never destroyed, as Qt's teardown at exit is not safe
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER h;
    std::memcpy(&h, data, sizeof h);
    const auto bytes = fuzz::DescribedBytes(h);
    // A header we cannot size is still handed over when the buffer holds all of its own
    // bytes: the function must refuse it without reading on.
    std::uint64_t pixelsAt = bytes ? h.biSize + bytes->table : std::uint64_t(h.biSize);
    if (bytes ? bytes->total > size : pixelsAt > size) return 0;

    // An exact copy, so that the first byte after the input is outside any allocation even
    // when the pixels are read to the end.
    std::vector<std::uint8_t> dib(data, data + size);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    const void* bits = dib.data() + pixelsAt;
    HDC dc = GetDC(0);
    HBITMAP bitmap = CreateDIBitmap(dc, header, CBM_INIT, bits, info, DIB_RGB_COLORS);
    ReleaseDC(0, dc);
    if (bitmap) {
        const QImage* image = gdi::ImageOf(bitmap);
        const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
        if (!bytes || !image || image->width() != h.biWidth || image->height() != rows) {
            std::fprintf(stderr, "an image for a header that does not describe it\n");
            std::abort();
        }
        DeleteObject(bitmap);
    }
    return 0;
}
