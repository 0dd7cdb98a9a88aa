#pragma once
// Device-independent bitmaps, device contexts and device-dependent images.

#include <cstdint>

#include "platform/media/picture/Dib.h"
#include "platform/win/Win.h"

class QImage;

// The DIB records and their rules live in the media core; these are the same types.
using media::BITMAPFILEHEADER;
using media::BITMAPINFO;
using media::BITMAPINFOHEADER;
using media::RGBQUAD;
using media::BI_BITFIELDS;
using media::BI_RGB;
using media::BI_RLE4;
using media::BI_RLE8;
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
// The image behind a bitmap; nullptr for a null handle.
const QImage* ImageOf(HBITMAP bitmap);
// Bytes of the colour table behind a header (masks for BI_BITFIELDS, then entries), or -1
// when the header cannot describe a bitmap.
using media::ColorTableBytes;
}  // namespace gdi
