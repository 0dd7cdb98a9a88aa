// The bar code must survive what happens to a frame on its way to a test: JPEG compression,
// conversion to RGB, scaling for the preview, and the brightness control.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "platform/media/picture/Mjpeg.h"
#include "platform/vfw/Barcode.h"
#include "platform/vfw/FrameConvert.h"
#include "platform/vfw/TestPattern.h"

namespace {

vfw::Frame PatternFrame(int width, int height, std::uint32_t skip, int brightness = 0,
                        int pattern = 0) {
    vfw::TestPatternOptions o;
    o.realTime = false;
    o.width = width;
    o.height = height;
    auto cam = vfw::MakeTestPattern(o);
    cam->setControl(vfw::kTestPatternControlBrightness, brightness);
    cam->setControl(vfw::kTestPatternControlPattern, pattern);
    EXPECT_EQ(cam->start(30), 0);
    vfw::Frame f;
    for (std::uint32_t i = 0; i <= skip; ++i) EXPECT_EQ(cam->nextFrame(f, 100, nullptr), 0);
    cam->stop();
    return f;
}

QImage ThroughJpeg(const vfw::Frame& f, int qscale) {
    auto enc = media::MjpegEncoder::create(f.width, f.height, qscale);
    media::PictureRef pic;
    EXPECT_TRUE(media::DescribePacked(AV_PIX_FMT_YUV420P, f.width, f.height, f.data.data(),
                                      f.data.size(), &pic));
    vfw::Frame jpeg;
    jpeg.pixelFormat = base::FourCC('M', 'J', 'P', 'G');
    jpeg.width = f.width;
    jpeg.height = f.height;
    jpeg.data = enc->encode(pic);
    EXPECT_FALSE(jpeg.data.empty());
    vfw::CameraConverter conv;
    return conv.toImage(jpeg);
}

TEST(Barcode, ReadsBackEveryPatternSizeAndBrightnessAfterJpeg) {
    struct Case {
        int w, h;
        std::uint32_t frame;
        int brightness, pattern, qscale;
    };
    const Case cases[] = {{320, 240, 0, 0, 0, 4},
                          {320, 240, 37, 64, 1, 10},
                          {640, 480, 5, -64, 2, 5},
                          {1280, 720, 2, 0, 0, 4},
                          {1920, 1080, 3, 20, 2, 20}};
    for (const auto& c : cases) {
        const auto f = PatternFrame(c.w, c.h, c.frame, c.brightness, c.pattern);
        const QImage image = ThroughJpeg(f, c.qscale);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(ReadFrameBarcode(image), int(c.frame)) << c.w << "x" << c.h << " q" << c.qscale;
        // The preview shows a frame stretched to the capture window.
        EXPECT_EQ(ReadFrameBarcode(image.scaled(320, 240)), int(c.frame)) << c.w << "x" << c.h;
    }
}

// The preview converts each frame into the picture on screen: each new frame shows there, a
// copy handed out before keeps its own frame, and a frame that does not decode leaves the
// picture as it was.
TEST(Barcode, ThePreviewPictureRewrittenInPlaceShowsEachFrameAndKeepsItOnADamagedOne) {
    vfw::CameraConverter conv;
    QImage shown;
    const QSize size(320, 240);
    ASSERT_TRUE(conv.toImage(PatternFrame(640, 480, 3), size, &shown));
    EXPECT_EQ(ReadFrameBarcode(shown), 3);
    const QImage earlier = shown;  // shared: the next frame must not write through it
    ASSERT_TRUE(conv.toImage(PatternFrame(640, 480, 9), size, &shown));
    EXPECT_EQ(ReadFrameBarcode(shown), 9);
    EXPECT_EQ(ReadFrameBarcode(earlier), 3);
    ASSERT_TRUE(conv.toImage(PatternFrame(640, 480, 12), size, &shown));
    EXPECT_EQ(ReadFrameBarcode(shown), 12);
    vfw::Frame damaged;
    damaged.pixelFormat = base::FourCC('M', 'J', 'P', 'G');
    damaged.width = 640;
    damaged.height = 480;
    damaged.data = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_FALSE(conv.toImage(damaged, size, &shown));
    EXPECT_EQ(ReadFrameBarcode(shown), 12);
}

TEST(Barcode, EncodesTwentyBitsExactly) {
    // The values take in both ends of the range, no bit set and the full mask, and 0x5a5a5, which
    // is 0101 1010 0101 1010 0101 and so mixes set and clear neighbours.
    for (std::uint32_t value : {0u, 1u, 0x5a5a5u, vfw::kBarcodeMask}) {
        QImage image(320, 240, QImage::Format_Grayscale8);
        image.fill(128);
        vfw::DrawBarcode(image.bits(), int(image.bytesPerLine()), 320, 240, value);
        EXPECT_EQ(ReadFrameBarcode(image), int(value));
    }
}

TEST(Barcode, DamagedOrMissingBandIsUnreadable) {
    QImage grey(320, 240, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    EXPECT_EQ(ReadFrameBarcode(grey), -1);
    EXPECT_EQ(ReadFrameBarcode(QImage()), -1);

    QImage image(320, 240, QImage::Format_Grayscale8);
    image.fill(128);
    vfw::DrawBarcode(image.bits(), int(image.bytesPerLine()), 320, 240, 12345);
    ASSERT_EQ(ReadFrameBarcode(image), 12345);
    // Blot out the cells of one bit: the pair no longer differs, so no number is guessed.
    for (int y = vfw::BarcodeBandTop(240); y < vfw::BarcodeBandBottom(240); ++y)
        for (int x = 320 * 10 / 48; x < 320 * 12 / 48; ++x)
            image.bits()[y * image.bytesPerLine() + x] = 128;
    EXPECT_EQ(ReadFrameBarcode(image), -1);
}

}  // namespace
