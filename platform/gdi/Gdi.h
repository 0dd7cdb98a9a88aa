#pragma once
// Device-independent bitmaps, device contexts and device-dependent images.

#include <cstdint>
#include <vector>

#include "platform/media/picture/Dib.h"
#include "platform/win/Win.h"

class QImage;

// The DIB records and their rules live in the media core; these are the same types.
using media::BI_BITFIELDS;
using media::BI_RGB;
using media::BI_RLE4;
using media::BI_RLE8;
using media::BITMAPFILEHEADER;
using media::BITMAPINFO;
using media::BITMAPINFOHEADER;
using media::RGBQUAD;
constexpr DWORD CBM_INIT = 4;
constexpr UINT DIB_RGB_COLORS = 0;

struct GdiDeviceContext;
struct GdiBitmap;
using HDC = GdiDeviceContext*;
using HBITMAP = GdiBitmap*;

// Device contexts and image creation (platform/gdi/Dc.cpp).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Makes an image from a packed or split DIB. Returns nullptr when the header, colour table
// or pixels cannot be read as a bitmap; never reads outside what the header describes.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);

// Image objects (platform/gdi/Bitmap.cpp).
BOOL DeleteObject(HBITMAP bitmap);

namespace gdi {
// Wraps an image as a device-dependent bitmap; the caller owns the result (DeleteObject).
HBITMAP MakeBitmap(const QImage& image);
// A bitmap that keeps `dib`, a packed bottom-up 24-bit BI_RGB DIB, as it is: its image is made
// from those bytes only when it is first asked for, and DibOf hands them on unchanged.
HBITMAP MakeBitmap(std::vector<std::uint8_t> dib);
// The image behind a bitmap; nullptr for a null handle. GUI thread, or the bitmap's one user.
const QImage* ImageOf(HBITMAP bitmap);
// The size of a bitmap (0 x 0 for a null handle), without making its image.
int WidthOf(HBITMAP bitmap);
int HeightOf(HBITMAP bitmap);
// The packed DIB a bitmap keeps; nullptr when it holds an image only.
const std::vector<std::uint8_t>* DibOf(HBITMAP bitmap);
// The pixels of an uncompressed DIB as a 32-bit image; a null image when they cannot be read.
QImage DecodeImage(const BITMAPINFO* info, const void* bits);
// Bytes of the colour table behind a header (masks for BI_BITFIELDS, then entries), or -1
// when the header cannot describe a bitmap.
using media::ColorTableBytes;
}  // namespace gdi
