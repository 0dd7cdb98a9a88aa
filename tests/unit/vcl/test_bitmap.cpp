/*
 * Checks the BMP files that vcl::TBitmap writes, the exceptions it raises when a save fails and
 * the replacement of its handle. A typical test turns a QImage into a handle with gdi::MakeBitmap,
 * gives it to a bitmap, saves into a temporary folder, reads the raw bytes back with readAll and
 * picks header fields out with headersOf. Offsets are worked out by hand, so a change in header
 * size, row padding or palette length shows as a wrong byte or file size.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Vcl.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error; the size checks of the callers
// then fail.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header fields the tests look at, copied out of the packed records.
struct Headers {
    struct {
        unsigned bfType, bfSize, bfOffBits;
    } file;
    struct {
        long biSize, biWidth, biHeight, biPlanes, biBitCount, biCompression, biSizeImage, biClrUsed;
    } info;
};

// Copying into local records avoids reading them through a misaligned pointer into the buffer. The
// length check is an EXPECT because ASSERT needs a function returning void; fewer than 54 bytes is
// a test failure, and the zeroed result goes back without reading past the end.
Headers headersOf(const std::vector<std::uint8_t>& bytes) {
    Headers h{};
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    EXPECT_GE(bytes.size(), sizeof file + sizeof info);
    if (bytes.size() < sizeof file + sizeof info) return h;
    std::memcpy(&file, bytes.data(), sizeof file);
    std::memcpy(&info, bytes.data() + sizeof file, sizeof info);
    h.file = {file.bfType, file.bfSize, file.bfOffBits};
    h.info = {info.biSize,     info.biWidth,       info.biHeight,    info.biPlanes,
              info.biBitCount, info.biCompression, info.biSizeImage, info.biClrUsed};
    return h;
}

class BitmapSave : public ::testing::Test {
protected:
    // Deleted with its contents together with the fixture, which is new for each test, so file
    // names can repeat between tests.
    QTemporaryDir dir;
    std::string path(const char* name) { return dir.filePath(name).toStdString(); }
};

TEST_F(BitmapSave, WritesA24BitBottomUpFileWithPaddedRows) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 20, 30));    // top-left
    image.setPixel(2, 1, qRgb(200, 100, 50));  // bottom-right
    vcl::TBitmap bitmap;
    bitmap.SetHandle(gdi::MakeBitmap(image));
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    bitmap.SaveToFile(path("Image2.bmp"));

    const auto bytes = readAll(path("Image2.bmp"));
    const Headers h = headersOf(bytes);
    EXPECT_EQ(h.file.bfType, 0x4D42);
    EXPECT_EQ(h.file.bfSize, bytes.size());
    EXPECT_EQ(h.file.bfOffBits, 54u);
    EXPECT_EQ(h.info.biSize, 40);
    EXPECT_EQ(h.info.biWidth, 3);
    EXPECT_EQ(h.info.biHeight, 2);  // bottom-up
    EXPECT_EQ(h.info.biPlanes, 1);
    EXPECT_EQ(h.info.biBitCount, 24);
    EXPECT_EQ(h.info.biCompression, long{BI_RGB});
    EXPECT_EQ(h.info.biSizeImage, 2 * 12);  // 9 bytes a row, padded to 12
    // ASSERT, because the indexes below would run past the end of a shorter file. Offset 54 + 6 is
    // the third pixel of the bottom row, set above as (2, 1); 54 + 12 starts the top row.
    ASSERT_EQ(bytes.size(), 54u + 24u);
    // The first row in the file is the bottom one; pixels are blue, green, red.
    EXPECT_EQ(bytes[54 + 6], 50);
    EXPECT_EQ(bytes[54 + 7], 100);
    EXPECT_EQ(bytes[54 + 8], 200);
    EXPECT_EQ(bytes[54 + 12], 30);
    EXPECT_EQ(bytes[54 + 13], 20);
    EXPECT_EQ(bytes[54 + 14], 10);
    // Qt reads it back as the same picture.
    const QImage back(QString::fromStdString(path("Image2.bmp")));
    EXPECT_EQ(back.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(back.pixel(2, 1), qRgb(200, 100, 50));
}

TEST_F(BitmapSave, WritesAPalettisedImageAs8BitWithItsColourTable) {
    QImage image(5, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)});
    image.fill(1);
    image.setPixel(4, 0, 2);
    vcl::TBitmap bitmap;
    bitmap.SetHandle(gdi::MakeBitmap(image));
    bitmap.SaveToFile(path("p.bmp"));
    const auto bytes = readAll(path("p.bmp"));
    const Headers h = headersOf(bytes);
    EXPECT_EQ(h.info.biBitCount, 8);
    EXPECT_EQ(h.info.biClrUsed, 3);
    // Three palette entries of 4 bytes stand between headers and pixels, so the pixels begin at
    // 66. The five one-byte pixels are padded to 8.
    EXPECT_EQ(h.file.bfOffBits, 54u + 12u);
    ASSERT_EQ(bytes.size(), 54u + 12u + 8u);
    EXPECT_EQ(bytes[54 + 4 + 2], 255);  // entry 1 is red: blue, green, red, 0
    EXPECT_EQ(bytes[54 + 8 + 0], 255);  // entry 2 is blue
    EXPECT_EQ(bytes[66 + 0], 1);
    EXPECT_EQ(bytes[66 + 4], 2);
}

TEST_F(BitmapSave, ReplacesAnExistingFile) {
    {
        std::ofstream old(path("Image1.bmp"), std::ios::binary);
        // Far longer than the new file of 54 + 2 * 8 = 70 bytes (6 bytes a row, padded to 8), so a
        // save that did not truncate would leave 5000 bytes.
        old << std::string(5000, 'x');
    }
    vcl::TBitmap bitmap;
    bitmap.SetWidth(2);
    bitmap.SetHeight(2);
    bitmap.SaveToFile(path("Image1.bmp"));
    const auto bytes = readAll(path("Image1.bmp"));
    EXPECT_EQ(bytes.size(), 54u + 2u * 8u);
    EXPECT_EQ(headersOf(bytes).file.bfSize, bytes.size());
}

TEST_F(BitmapSave, AFileThatCannotBeCreatedRaisesCreateErrorWithTheNameAsGiven) {
    vcl::TBitmap bitmap;
    bitmap.SetHandle(gdi::MakeBitmap(QImage(4, 4, QImage::Format_RGB32)));
    // The first name lies in a folder that does not exist, the second is itself a folder; neither
    // can be opened for writing.
    for (const std::string& name : {path("no-such-folder/Image2.bmp"), dir.path().toStdString()}) {
        try {
            bitmap.SaveToFile(name);
            ADD_FAILURE() << "saved to " << name;
        } catch (const vcl::EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file " + name);
        }
    }
}

TEST(Bitmap, OwnsItsHandleAndReplacesItCleanly) {
    vcl::TBitmap bitmap;
    bitmap.SetHandle(gdi::MakeBitmap(QImage(8, 6, QImage::Format_RGB32)));
    bitmap.SetHandle(gdi::MakeBitmap(QImage(2, 3, QImage::Format_RGB32)));  // the first is deleted
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 3);
    ASSERT_NE(gdi::ImageOf(bitmap.Handle()), nullptr);
    EXPECT_EQ(gdi::ImageOf(bitmap.Handle())->size(), QSize(2, 3));
}

}  // namespace

namespace {

// /dev/full opens normally and then refuses the data as if no room were left, so the error arises
// after creation and has to be EWriteError, not EFCreateError.
TEST(Bitmap, AFullDiskRaisesWriteError) {
    vcl::TBitmap bitmap;
    bitmap.SetHandle(gdi::MakeBitmap(QImage(64, 64, QImage::Format_RGB32)));
    EXPECT_THROW(bitmap.SaveToFile("/dev/full"), vcl::EWriteError);
}

}  // namespace
