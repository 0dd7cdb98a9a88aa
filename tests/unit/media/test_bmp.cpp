#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/media/picture/Bmp.h"

namespace {

using media::BI_RGB;
using media::BITMAPINFOHEADER;

// A packed DIB of the given size and depth; pixel (x, y) counted from the top row.
std::vector<unsigned char> MakeDib(int w, int h, int bits, bool topDown) {
    // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so 4 words or
    // 16 bytes, of which the last is padding.
    const int stride = ((w * bits + 31) / 32) * 4;
    // Four bytes for each of the 2^bits palette entries, so 1024 at 8 bits; 24-bit pixels hold
    // their colour directly and need none.
    const int table = bits <= 8 ? (4 << bits) : 0;
    // The 0xEE fill stays in the row padding, so a reader that took padding for pixels would show
    // wrong colours.
    std::vector<unsigned char> dib(40 + table + size_t(stride) * h, 0xEE);
    BITMAPINFOHEADER hdr{};
    hdr.biSize = 40;
    hdr.biWidth = w;
    // A negative height marks rows stored from the top down; a positive one means the bottom row
    // comes first.
    hdr.biHeight = topDown ? -h : h;
    hdr.biPlanes = 1;
    hdr.biBitCount = std::uint16_t(bits);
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
        // Row y is found from the top in either layout: with h = 3 and bottom-up storage, y = 0
        // lands in the third stored row.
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
    // qRgb takes red, green, blue, while the bitmap stores blue first, so the order is the reverse
    // of the one in MakeDib.
    if (bits == 24) return qRgb(x + y, y * 60, x * 40);
    // The palette index MakeDib stored, looked up by formula: pixel (4, 2) has index 66, hence red
    // 33, green 189, blue 66.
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
        ASSERT_TRUE(
            media::WriteBmpFile(path, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.size()));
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
    EXPECT_FALSE(
        media::WriteBmpFile(dir.filePath("no/such/dir.bmp").toStdString(), hdr, dib.size()));
    hdr->biWidth = 100000;
    EXPECT_FALSE(media::WriteBmpFile(path, hdr, dib.size()));
    hdr->biWidth = 5;
    hdr->biBitCount = 7;
    EXPECT_FALSE(media::WriteBmpFile(path, hdr, dib.size()));
}

TEST(BmpWriter, ReplacesTheFileWholeWhateverTheNameHeldBefore) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    auto dib = MakeDib(5, 3, 24, false);
    const auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    const std::string path = d.filePath("Image1.bmp").toStdString();
    const qint64 size = qint64(14 + dib.size());

    // Another spelling of the name is the file replaced: one file remains, under its old name.
    QFile old(d.filePath("IMAGE1.BMP"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the 102-byte picture, so leftovers of the old content would show in the size
    // check.
    old.write(QByteArray(9000, 'x'));
    old.close();
    ASSERT_TRUE(media::WriteBmpFile(path, hdr, dib.size()));
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden), QStringList{"IMAGE1.BMP"});
    EXPECT_EQ(QFile(d.filePath("IMAGE1.BMP")).size(), size);
    ASSERT_TRUE(QFile::remove(d.filePath("IMAGE1.BMP")));

    // A planted link is replaced by the file; its target is left alone.
    const QString victim = d.filePath("victim");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    ASSERT_TRUE(QFile::link(victim, QString::fromStdString(path)));
    ASSERT_TRUE(media::WriteBmpFile(path, hdr, dib.size()));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(path)).isSymLink());
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), size);
    // Still the 4 bytes of "keep"; a write that followed the link would have made it 102.
    EXPECT_EQ(QFile(victim).size(), 4);

    // A dangling link the same.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    ASSERT_TRUE(QFile::link(d.filePath("nowhere/x"), QString::fromStdString(path)));
    ASSERT_TRUE(media::WriteBmpFile(path, hdr, dib.size()));
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), size);

    // No temporary file is left behind.
    EXPECT_EQ(d.entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST(BmpWriter, TellsARefusedNameFromAFailedWriteAndKeepsTheOldFileOnFailure) {
    QTemporaryDir dir;
    auto dib = MakeDib(64, 64, 24, false);
    const auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    // Each with errno saying why, for the caller's message.
    EXPECT_EQ(media::WriteBmp(dir.path().toStdString(), hdr, dib.size()),
              media::BmpResult::CannotCreate);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(media::WriteBmp(dir.filePath("none/x.bmp").toStdString(), hdr, dib.size()),
              media::BmpResult::CannotCreate);
    EXPECT_EQ(errno, ENOENT);
    // A device takes the bytes in place (and a full one fails the write).
    EXPECT_EQ(media::WriteBmp("/dev/null", hdr, dib.size()), media::BmpResult::Ok);
    EXPECT_EQ(media::WriteBmp("/dev/full", hdr, dib.size()), media::BmpResult::CannotWrite);
    EXPECT_EQ(errno, ENOSPC);

    // A folder that refuses new files keeps the old picture as it was.
    const QString sub = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkdir(sub));
    const std::string path = (sub + "/Image1.bmp").toStdString();
    ASSERT_TRUE(media::WriteBmpFile(path, hdr, dib.size()));
    ASSERT_TRUE(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    if (::access(sub.toLocal8Bit().constData(), W_OK) == 0) GTEST_SKIP() << "running as root";
    auto small = MakeDib(2, 2, 24, false);
    EXPECT_EQ(
        media::WriteBmp(path, reinterpret_cast<BITMAPINFOHEADER*>(small.data()), small.size()),
        media::BmpResult::CannotCreate);
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), qint64(14 + dib.size()));
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A batch gives the names only once the files are on disk: none before finish() (or before
// 32 files), each byte for byte what a plain write stores, and nothing left of the files a
// batch never finished.
TEST(BmpWriter, ABatchNamesItsFilesTogetherAndLeavesNothingOfAnUnfinishedOne) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    auto dib = MakeDib(7, 5, 24, false);
    const auto* hdr = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    const auto name = [&](int i) { return d.filePath(QString("f%1.bmp").arg(i)).toStdString(); };
    const auto files = [&] { return d.entryList(QDir::Files | QDir::Hidden | QDir::System); };
    ASSERT_TRUE(media::WriteBmpFile(d.filePath("plain.bmp").toStdString(), hdr, dib.size()));
    QFile plainFile(d.filePath("plain.bmp"));
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    const QByteArray plain = plainFile.readAll();
    ASSERT_TRUE(QFile::remove(d.filePath("plain.bmp")));
    {
        media::BmpBatch batch;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(media::WriteBmp(name(i), hdr, dib.size(), &batch), media::BmpResult::Ok);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(name(0))));
        EXPECT_EQ(files().size(), 3);  // under their temporary names
        // A device is no file to name: written in place at once.
        EXPECT_EQ(media::WriteBmp("/dev/null", hdr, dib.size(), &batch), media::BmpResult::Ok);
        ASSERT_EQ(batch.finish(), media::BmpResult::Ok);
        EXPECT_EQ(files(), (QStringList{"f0.bmp", "f1.bmp", "f2.bmp"}));
        for (int i = 0; i < 3; ++i) {
            QFile f(QString::fromStdString(name(i)));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), plain) << i;
        }
    }
    for (const QString& f : files()) ASSERT_TRUE(QFile::remove(d.filePath(f)));
    {
        media::BmpBatch batch;
        // The 32nd file names the 32 so far; the ones after wait for the next turn.
        for (int i = 0; i < 34; ++i)
            ASSERT_EQ(media::WriteBmp(name(i), hdr, dib.size(), &batch), media::BmpResult::Ok);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(name(31))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(name(32))));
        EXPECT_EQ(files().size(), 34);
    }
    // Gone unfinished: the two last files are not there under any name.
    EXPECT_EQ(files().size(), 32);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(name(33))));
}

}  // namespace
