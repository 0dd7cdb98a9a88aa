/*
 * Checks bitmap creation and device-context release in the GDI layer by building small
 * device-independent bitmaps in memory and reading the resulting pixels back. Make lays out
 * header, extra words and padded rows, ImageFrom passes them to CreateDIBitmap and returns a
 * QImage, and the tests compare pixels or expect a null image. Refusal cases start from a bitmap
 * known to be accepted and then spoil its header. Contexts are obtained with GetDC and must be
 * released with the same window.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

// A split DIB: BITMAPINFO (header, masks, colour table) and pixel rows as stored.
struct Dib {
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    // Gives write access into info itself, so a test can spoil a field after Make has run. The
    // reference goes stale if info is resized.
    BITMAPINFOHEADER& header() { return *reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
    const BITMAPINFO* bmi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// Rows come in stored order, so with a positive h the first one is the bottom of the picture. The
// extra words follow the 40-byte header directly and serve as colour masks or colour table,
// depending on compression and depth.
Dib Make(int bits, int w, int h, DWORD compression, std::vector<std::uint32_t> extra,
         std::vector<std::vector<std::uint8_t>> rows, DWORD clrUsed = 0) {
    Dib d;
    d.info.resize(40 + 4 * extra.size());
    BITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = WORD(bits);
    hdr.biCompression = compression;
    hdr.biClrUsed = clrUsed;
    std::memcpy(d.info.data(), &hdr, 40);
    if (!extra.empty()) std::memcpy(d.info.data() + 40, extra.data(), 4 * extra.size());
    for (auto& row : rows) {
        // Rows are stored in multiples of four bytes: three 24-bit pixels take 9 bytes and become
        // 12. The non-zero filler would show up as wrong colours if a reader took the stride to be
        // 9.
        row.resize((row.size() + 3) / 4 * 4, 0xCD);  // padding bytes hold garbage
        d.bits.insert(d.bits.end(), row.begin(), row.end());
    }
    return d;
}

QImage ImageFrom(const Dib& d) {
    HBITMAP bmp = CreateDIBitmap(nullptr, &d.bmi()->bmiHeader, CBM_INIT, d.bits.data(), d.bmi(),
                                 DIB_RGB_COLORS);
    if (!bmp) return {};
    // The image is taken by value before DeleteObject, because the handle may not be used
    // afterwards. A refused bitmap comes back as a null QImage.
    QImage copy = *gdi::ImageOf(bmp);
    DeleteObject(bmp);
    return copy;
}

// QRgb is 0xAARRGGBB, so comparing with these also demands full opacity, even where the stored
// fourth byte is 9 or 0.
constexpr QRgb R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000, W = 0xFFFFFFFF;

TEST(CreateDIBitmap, ReadsEveryDepthAndRowOrder) {
    struct Case {
        const char* name;
        Dib dib;
        // In the 8-bit case the stored row 0, 1, 200 is the bottom one: entries 0 and 1 give red
        // and green, and 200 lies past the two-entry table and must give black.
        std::vector<QRgb> top, bottom;  // expected rows of a 3 x 2 image, top row first
    };
    // Colour table entries are B, G, R, 0 bytes: 0x00RRGGBB as little-endian words.
    std::vector<Case> cases = {
        {"24 bottom-up",
         Make(24, 3, 2, BI_RGB, {},
              {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 255, 255, 0, 0, 0, 0, 0, 255}}),
         {W, K, R},
         {R, G, B}},
        {"24 top-down",
         Make(24, 3, -2, BI_RGB, {},
              {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 255, 255, 0, 0, 0, 0, 0, 255}}),
         {R, G, B},
         {W, K, R}},
        {"8 with a short table",
         Make(8, 3, 2, BI_RGB, {0x00FF0000, 0x0000FF00}, {{0, 1, 200}, {1, 0, 1}}, 2),
         {G, R, G},
         {R, G, K}},
        {"4",
         Make(4, 3, 2, BI_RGB,
              {0, 0x00FFFFFF, 0x000000FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00FF0000},
              {{0x12, 0xF0}, {0x21, 0x00}}),
         {B, W, K},
         {W, B, R}},
        {"1",
         Make(1, 3, 2, BI_RGB, {0x000000FF, 0x00FFFFFF}, {{0b10100000}, {0b01000000}}),
         {B, W, B},
         {W, B, W}},
        {"16 default 5-5-5",
         Make(16, 3, 2, BI_RGB, {},
              {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0xFF, 0x7F, 0, 0, 0x1F, 0}}),
         {W, K, B},
         {R, G, B}},
        {"16 bitfields 5-6-5",
         Make(16, 3, 2, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F},
              {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {0xFF, 0xFF, 0, 0, 0, 0}}),
         {W, K, K},
         {R, G, B}},
        {"32 BGRX",
         Make(32, 3, 2, BI_RGB, {},
              {{0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9},
               {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0}}),
         {K, K, W},
         {R, G, B}},
        {"32 bitfields swapped",
         Make(32, 3, 2, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000},
              {{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
         {K, K, K},
         {R, G, B}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = ImageFrom(c.dib);
        // A refused bitmap has no size, so this stops the test before any pixel is read from a
        // null image.
        ASSERT_EQ(img.size(), QSize(3, 2));
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(img.pixel(x, 0), c.top[x]) << "top, x " << x;
            EXPECT_EQ(img.pixel(x, 1), c.bottom[x]) << "bottom, x " << x;
        }
    }
}

TEST(CreateDIBitmap, RefusesHeadersItCannotReadSafely) {
    auto good = [] {
        return Make(24, 3, 2, BI_RGB, {},
                    {std::vector<std::uint8_t>(9), std::vector<std::uint8_t>(9)});
    };
    // Proves the unspoilt bitmap is accepted, so the refusals below come from the change made to
    // it.
    ASSERT_FALSE(ImageFrom(good()).isNull());
    struct Case {
        const char* name;
        void (*spoil)(Dib&);
    } cases[] = {
        {"zero width", [](Dib& d) { d.header().biWidth = 0; }},
        {"negative width", [](Dib& d) { d.header().biWidth = -3; }},
        {"huge width", [](Dib& d) { d.header().biWidth = 1 << 20; }},
        {"huge area",
         [](Dib& d) {
             // 16000 x 16000 pixels at 24 bits are 6,144,000,000 bits, more than 32 bits can
             // count, while the buffer still holds only 24 bytes.
             d.header().biWidth = 16000;
             d.header().biHeight = 16000;
         }},
        {"lowest height", [](Dib& d) { d.header().biHeight = INT32_MIN; }},
        {"7 bits", [](Dib& d) { d.header().biBitCount = 7; }},
        {"run-length",
         [](Dib& d) {
             d.header().biCompression = BI_RLE8;
             // BI_RLE8 belongs with 8-bit pixels, so the depth is matched and the compression
             // remains the reason to refuse.
             d.header().biBitCount = 8;
         }},
        {"too many colours",
         [](Dib& d) {
             d.header().biBitCount = 8;
             // An 8-bit index reaches 256 entries at most, so 300 cannot be right.
             d.header().biClrUsed = 300;
         }},
        {"short header", [](Dib& d) { d.header().biSize = 12; }},
        {"24-bit bitfields", [](Dib& d) { d.header().biCompression = BI_BITFIELDS; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dib d = good();
        c.spoil(d);
        EXPECT_TRUE(ImageFrom(d).isNull());
    }
    // The first two masks share bits 8 to 15.
    Dib overlap = Make(32, 1, 1, BI_BITFIELDS, {0x00FFFF00, 0x0000FF00, 0xFF}, {{0, 0, 0, 0}});
    EXPECT_TRUE(ImageFrom(overlap).isNull());
    // These masks do not overlap, but 0xF00F has its set bits in two separate runs.
    Dib gaps = Make(16, 1, 1, BI_BITFIELDS, {0xF00F, 0x0F00, 0x00F0}, {{0, 0}});
    EXPECT_TRUE(ImageFrom(gaps).isNull());
    // A 44-byte header has no room for the masks it says it has.
    Dib between = Make(16, 1, 1, BI_BITFIELDS, {0, 0x7C00, 0x03E0, 0x001F}, {{0, 0}});
    // The leading zero word fills bytes 40 to 43, so a usable 5-5-5 mask set starts at byte 44,
    // and the refusal has to come from the header size.
    between.header().biSize = 44;
    EXPECT_TRUE(ImageFrom(between).isNull());
    Dib d = good();
    EXPECT_EQ(CreateDIBitmap(nullptr, &d.header(), CBM_INIT, nullptr, d.bmi(), DIB_RGB_COLORS),
              nullptr);
    EXPECT_EQ(CreateDIBitmap(nullptr, &d.header(), CBM_INIT, d.bits.data(), d.bmi(), 1), nullptr);
    EXPECT_EQ(CreateDIBitmap(nullptr, nullptr, CBM_INIT, d.bits.data(), d.bmi(), DIB_RGB_COLORS),
              nullptr);
    // Without CBM_INIT the pixels are not read at all.
    HBITMAP blank = CreateDIBitmap(nullptr, &d.header(), 0, nullptr, nullptr, DIB_RGB_COLORS);
    ASSERT_NE(blank, nullptr);
    // The size comes from the header alone, as neither pixels nor BITMAPINFO were passed.
    EXPECT_EQ(gdi::ImageOf(blank)->size(), QSize(3, 2));
    DeleteObject(blank);
}

TEST(DeviceContext, IsGivenForAWindowAndReleasedOnceBySameWindow) {
    QWidget widget;
    const HWND hwnd = win::RegisterWindow(&widget, nullptr);
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    // A release naming another window answers 0 and must leave the context alive, since the next
    // release has to succeed.
    EXPECT_EQ(ReleaseDC(hwnd + 1, dc), 0);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 0);  // already released
    // A live object's address that GetDC never returned must be refused like an already released
    // context.
    GdiDeviceContext* stranger = reinterpret_cast<GdiDeviceContext*>(&widget);
    EXPECT_EQ(ReleaseDC(hwnd, stranger), 0);
    EXPECT_EQ(GetDC(0xFFFFFFF0u), nullptr);  // no such window
    // Window 0 stands for the whole screen, and its context is given back with 0 as well.
    HDC screen = GetDC(0);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ReleaseDC(0, screen), 1);
}

}  // namespace
