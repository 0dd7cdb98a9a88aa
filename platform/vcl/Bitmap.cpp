#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Vcl.h"

namespace vcl {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A BMP file's bytes: 24-bit rows, or 8-bit rows with the image's colour table; bottom-up.
std::vector<std::uint8_t> encodeBmp(const QImage& source) {
    const bool indexed = source.format() == QImage::Format_Indexed8;
    const QImage image = indexed ? source : source.convertToFormat(QImage::Format_BGR888);
    const int width = image.width(), height = image.height();
    const int bits = indexed ? 8 : 24;
    const std::uint32_t stride = ((static_cast<std::uint32_t>(width) * bits + 31) / 32) * 4;

    std::vector<RGBQUAD> table;
    if (indexed) {
        QList<QRgb> colours = image.colorTable();
        if (colours.isEmpty())
            for (int i = 0; i < 256; ++i) colours.push_back(qRgb(i, i, i));
        for (QRgb c : colours)
            table.push_back({static_cast<std::uint8_t>(qBlue(c)),
                             static_cast<std::uint8_t>(qGreen(c)),
                             static_cast<std::uint8_t>(qRed(c)), 0});
    }

    const std::uint32_t tableBytes = static_cast<std::uint32_t>(table.size() * sizeof(RGBQUAD));
    const std::uint32_t pixelBytes = stride * static_cast<std::uint32_t>(height);
    const std::uint32_t offBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + tableBytes;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfSize = offBits + pixelBytes;
    file.bfOffBits = offBits;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bits);
    info.biCompression = BI_RGB;
    info.biSizeImage = pixelBytes;
    info.biClrUsed = static_cast<DWORD>(table.size());

    std::vector<std::uint8_t> out(offBits + pixelBytes, 0);
    std::memcpy(out.data(), &file, sizeof file);
    std::memcpy(out.data() + sizeof file, &info, sizeof info);
    if (tableBytes) std::memcpy(out.data() + sizeof file + sizeof info, table.data(), tableBytes);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (bits / 8);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + offBits + static_cast<std::size_t>(height - 1 - y) * stride,
                    image.constScanLine(y), rowBytes);
    return out;
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    if (handle_) DeleteObject(handle_);
}

void TBitmap::SetHandle(HBITMAP handle) {
    if (handle == handle_) return;
    if (handle_) DeleteObject(handle_);
    handle_ = handle;
    const QImage* image = gdi::ImageOf(handle_);
    width_ = image ? image->width() : 0;
    height_ = image ? image->height() : 0;
}

// A new size keeps the picture's top-left part; new area is white.
static HBITMAP resized(HBITMAP old, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (const QImage* before = gdi::ImageOf(old); before && !before->isNull() && !image.isNull()) {
        const QImage part = before->copy(0, 0, width, height).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < std::min(height, part.height()); ++y)
            std::memcpy(image.scanLine(y), part.constScanLine(y),
                        static_cast<std::size_t>(std::min(width, part.width())) * 4);
    }
    return gdi::MakeBitmap(image);
}

void TBitmap::SetWidth(int width) {
    if (width < 0 || width == width_) return;
    SetHandle(resized(handle_, width, height_));
    width_ = width;
}

void TBitmap::SetHeight(int height) {
    if (height < 0 || height == height_) return;
    SetHandle(resized(handle_, width_, height));
    height_ = height;
}

void TBitmap::SaveToFile(const std::string& fileName) {
    const QImage* image = gdi::ImageOf(handle_);
    const std::vector<std::uint8_t> bytes = encodeBmp(image ? *image : QImage());
    File file(std::fopen(fileName.c_str(), "wb"));
    if (!file) throw EFCreateError("Cannot create file " + fileName);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (!written || std::fclose(file.release()) != 0) throw EWriteError("Stream write error");
}

}  // namespace vcl
