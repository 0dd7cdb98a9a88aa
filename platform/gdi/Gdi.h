#pragma once
// Device-independent bitmaps, device contexts and device-dependent images.

#include <cstdint>

#include "platform/win/Win.h"

class QImage;

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows bottom-up; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPFILEHEADER) == 14);

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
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
long ColorTableBytes(const BITMAPINFOHEADER& header);
}  // namespace gdi
