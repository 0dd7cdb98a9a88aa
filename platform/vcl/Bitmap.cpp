/*
 * Owns a GDI bitmap and writes it as a BMP file. A size change builds a new bitmap from the old
 * one and hands it to SetHandle, which frees the old one. Saving prefers the DIB bytes the bitmap
 * was made from and otherwise packs its image into a DIB first; failures leave as exceptions that
 * carry the error number.
 */
#include "platform/vcl/Bitmap.h"

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/Log.h"
#include "platform/gdi/Gdi.h"
#include "platform/media/picture/Bmp.h"
#include "platform/vcl/Exceptions.h"

namespace vcl {

VISTREL_LOGGING_CATEGORY(lcVcl, "vistrel.vcl")

namespace {

// A packed DIB of the image: 24-bit, or 8-bit with the image's colour table (grey when it
// has none).
std::vector<std::uint8_t> packedDib(const QImage& source) {
    // Indexed pixels go out unchanged with their table, so no colour is lost or requantised. The
    // table entries are stored blue first, as RGBQUAD lays them out.
    if (source.format() == QImage::Format_Indexed8) {
        std::vector<RGBQUAD> table;
        QList<QRgb> colours = source.colorTable();
        if (colours.isEmpty())
            for (int i = 0; i < 256; ++i) colours.push_back(qRgb(i, i, i));
        for (QRgb c : colours)
            table.push_back({static_cast<std::uint8_t>(qBlue(c)),
                             static_cast<std::uint8_t>(qGreen(c)),
                             static_cast<std::uint8_t>(qRed(c)), 0});
        return media::PackDib(source.constBits(), std::size_t(source.bytesPerLine()),
                              source.width(), source.height(), 8, table.data(), table.size());
    }
    // BGR888 has the byte order of a 24-bit DIB: blue, green, red.
    const QImage image = source.convertToFormat(QImage::Format_BGR888);
    return media::PackDib(image.constBits(), std::size_t(image.bytesPerLine()), image.width(),
                          image.height(), 24);
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    if (handle_) DeleteObject(handle_);
}

void TBitmap::SetHandle(HBITMAP handle) {
    // Without this check, setting the current handle again would delete the bitmap and then keep
    // its dead handle.
    if (handle == handle_) return;
    if (handle_) DeleteObject(handle_);
    handle_ = handle;
    width_ = gdi::WidthOf(handle_);
    height_ = gdi::HeightOf(handle_);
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
    // The argument is evaluated first, so the old bitmap is still alive while it is copied.
    SetHandle(resized(handle_, width, height_));
    // Stored again because SetHandle has just taken the size from the new bitmap. On an empty
    // TBitmap, SetWidth(320) makes an image of 320 by 0, which is null; keeping 320 here lets a
    // following SetHeight(240) build 320 by 240.
    width_ = width;
}

void TBitmap::SetHeight(int height) {
    if (height < 0 || height == height_) return;
    SetHandle(resized(handle_, width_, height));
    height_ = height;
}

void TBitmap::SaveToFile(const std::string& fileName, media::BmpBatch* batch) {
    // A bitmap made from a stored frame's DIB is written from those bytes as they are.
    std::vector<std::uint8_t> packed;
    // The pointer refers either to the bitmap's own bytes or to `packed`, which is declared
    // outside the branch so that it lives until the file is written.
    const std::vector<std::uint8_t>* dib = gdi::DibOf(handle_);
    if (!dib) {
        const QImage* image = gdi::ImageOf(handle_);
        packed = packedDib(image ? *image : QImage());
        dib = &packed;
    }
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib->data());
    const media::BmpResult result =
        media::WriteBmp(fileName, dib->empty() ? nullptr : header, dib->size(), batch);
    // Taken at once: the log below may change errno.
    const int error = result == media::BmpResult::BadDib ? 0 : errno;
    switch (result) {
        case media::BmpResult::Ok:
            return;
        case media::BmpResult::CannotCreate:
            qCInfo(lcVcl) << "cannot create" << fileName.c_str() << ":" << std::strerror(error);
            throw EFCreateError("Cannot create file " + fileName, error);
        case media::BmpResult::CannotWrite:
        case media::BmpResult::BadDib:
            break;
    }
    qCInfo(lcVcl) << "cannot write" << fileName.c_str() << ":" << std::strerror(error);
    throw EWriteError("Stream write error", error);
}

}  // namespace vcl
