#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "platform/media/Bmp.h"

namespace {

// A packed DIB of the given size and depth; pixel (x, y) counted from the top row.
std::vector<unsigned char> MakeDib(int w, int h, int bits, bool topDown) {
    const int stride = ((w * bits + 31) / 32) * 4;
    const int table = bits <= 8 ? (4 << bits) : 0;
    std::vector<unsigned char> dib(40 + table + size_t(stride) * h, 0xEE);
    BITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    hdr.biHeight = topDown ? -h : h;
    hdr.biPlanes = 1;
    hdr.biBitCount = WORD(bits);
    hdr.biCompression = BI_RGB;
    hdr.biSizeImage = 0;  // writers may leave it 0: the size is computed
    std::memcpy(dib.data(), &hdr, 40);
    for (int i = 0; i < table / 4; ++i) {
        unsigned char* e = &dib[40 + 4 * i];
        e[0] = static_cast<unsigned char>(i);        // blue
        e[1] = static_cast<unsigned char>(255 - i);  // green
        e[2] = static_cast<unsigned char>(i / 2);    // red
        e[3] = 0;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* row = &dib[40 + table + size_t(stride) * (topDown ? y : h - 1 - y)];
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                row[3 * x] = static_cast<unsigned char>(x * 40);
                row[3 * x + 1] = static_cast<unsigned char>(y * 60);
                row[3 * x + 2] = static_cast<unsigned char>(x + y);
            } else {
                row[x] = static_cast<unsigned char>(x * 16 + y);
            }
        }
    }
    return dib;
}

QRgb Expected(int x, int y, int bits) {
    if (bits == 24) return qRgb(x + y, y * 60, x * 40);
    const int i = x * 16 + y;
    return qRgb(i / 2, 255 - i, i);
}

TEST(BmpWriter, WritesFilesThatAnImageReaderDecodesPixelForPixel) {
    QTemporaryDir dir;
    struct Case {
        int bits;
        bool topDown;
    } cases[] = {{24, false}, {24, true}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, top-down " << c.topDown);
        auto dib = MakeDib(5, 3, c.bits, c.topDown);  // 5 pixels: rows need padding
        const std::string path = dir.filePath("f.bmp").toStdString();
        ASSERT_TRUE(media::WriteBmpFile(path, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()),
                                        dib.size()));
        QImage img(QString::fromStdString(path), "BMP");
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.width(), 5);
        ASSERT_EQ(img.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(img.pixel(x, y), Expected(x, y, c.bits));
        QFile f(QString::fromStdString(path));
        EXPECT_EQ(f.size(), qint64(14 + dib.size()));
    }
}

TEST(BmpWriter, RefusesShortBuffersBadHeadersAndUnwritablePaths) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("f.bmp").toStdString();
    auto dib = MakeDib(5, 3, 24, false);
    auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    EXPECT_FALSE(media::WriteBmpFile(path, hdr, dib.size() - 1));
    EXPECT_FALSE(media::WriteBmpFile(path, nullptr, dib.size()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_FALSE(media::WriteBmpFile(dir.filePath("no/such/dir.bmp").toStdString(), hdr,
                                     dib.size()));
    hdr->biWidth = 100000;
    EXPECT_FALSE(media::WriteBmpFile(path, hdr, dib.size()));
    hdr->biWidth = 5;
    hdr->biBitCount = 7;
    EXPECT_FALSE(media::WriteBmpFile(path, hdr, dib.size()));
}

}  // namespace
