// The structure check that tells a whole JPEG picture from the damaged ones cameras send.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/media/picture/Jpeg.h"
#include "platform/vfw/CaptureEngine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Segment(std::uint8_t marker, const Bytes& body) {
    Bytes s(body.size() + 4);
    s[0] = 0xFF;
    s[1] = marker;
    s[2] = std::uint8_t((body.size() + 2) >> 8);
    s[3] = std::uint8_t(body.size() + 2);
    std::copy(body.begin(), body.end(), s.begin() + 4);
    return s;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(JpegLength, WholePicturesAreMeasuredToTheirEndMarkerAndDamagedOnesRefused) {
    const Bytes soi = {0xFF, 0xD8}, eoi = {0xFF, 0xD9};
    const Bytes app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0});
    // A thumbnail inside APP1 carries its own start and end markers.
    const Bytes app1 = Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD8, 0xFF, 0xD9});
    const Bytes sof = Segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
    Bytes table0(65, 1);
    table0[0] = 0;  // 8-bit table 0
    const Bytes dqt = Segment(0xDB, table0);
    const Bytes sos = Segment(0xDA, {1, 1, 0, 0, 63, 0});
    // Entropy-coded data with a stuffed 0xFF, a restart marker and fill bytes before the end.
    const Bytes scan = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF};
    const Bytes whole = Join({soi, app0, app1, dqt, sof, sos, scan, eoi});

    struct Case {
        const char* name;
        Bytes data;
        std::size_t length;
    };
    Bytes padded = whole;
    padded.insert(padded.end(), 500, 0);
    const Case cases[] = {
        {"whole picture, no Huffman tables", whole, whole.size()},
        {"padding after the end marker is not picture", padded, whole.size()},
        {"cut short in the scan", Bytes(whole.begin(), whole.end() - 4), 0},
        {"no end marker", Bytes(whole.begin(), whole.end() - 2), 0},
        {"cut inside a segment", Join({soi, app0, Bytes(sof.begin(), sof.begin() + 5)}), 0},
        {"no start marker", Join({app0, sof, sos, scan, eoi}), 0},
        {"no frame header", Join({soi, app0, sos, scan, eoi}), 0},
        {"no scan", Join({soi, app0, sof, eoi}), 0},
        {"a segment longer than the data",
         Join({soi, Segment(0xE0, {1, 2}), {0xFF, 0xE1, 0x7F, 0xFF}, eoi}), 0},
        {"all zeros", Bytes(4000, 0), 0},
        {"no quantisation table", Join({soi, sof, sos, scan, eoi}), 0},
        {"a frame of width 0",
         Join({soi, dqt, Segment(0xC0, {8, 0, 16, 0, 0, 1, 1, 0x11, 0}), sos, scan, eoi}), 0},
        {"a frame header shorter than its components",
         Join({soi, dqt, Segment(0xC0, {8, 0, 16, 0, 16, 2, 1, 0x11, 0}), sos, scan, eoi}), 0},
        {"a scan of a component the frame lacks",
         Join({soi, dqt, sof, Segment(0xDA, {1, 7, 0, 0, 63, 0}), scan, eoi}), 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::JpegLength(c.data.data(), c.data.size()), c.length) << c.name;
}

// With a restart interval, the markers between intervals tell a picture that lost data on the
// way. A 16 x 16 one-component picture has four 8 x 8 units; one unit per interval makes three
// restart markers.
TEST(JpegLength, MissingOrOutOfTurnRestartMarkersMeanLostData) {
    Bytes table0(65, 1);
    table0[0] = 0;
    const auto picture = [&](std::uint8_t width, const Bytes& restarts) {
        Bytes p = Join({{0xFF, 0xD8},
                        Segment(0xDB, table0),
                        Segment(0xC0, {8, 0, 16, 0, width, 1, 1, 0x11, 0}),
                        Segment(0xDD, {0, 1}),
                        Segment(0xDA, {1, 1, 0, 0, 63, 0})});
        p.push_back(0x11);
        for (std::uint8_t m : restarts) p.insert(p.end(), {0xFF, m, 0x22});
        p.insert(p.end(), {0xFF, 0xD9});
        return p;
    };
    Bytes round;  // 64 x 16: 16 units, 15 markers, counting 0 to 7 twice
    for (int i = 0; i < 15; ++i) round.push_back(std::uint8_t(0xD0 + i % 8));
    struct Case {
        const char* name;
        Bytes data;
        bool whole;
    };
    const Case cases[] = {
        {"every marker in turn", picture(16, {0xD0, 0xD1, 0xD2}), true},
        {"one more at the end of the scan", picture(16, {0xD0, 0xD1, 0xD2, 0xD3}), true},
        {"the turn goes round after 7", picture(64, round), true},
        {"one missing", picture(16, {0xD0, 0xD2}), false},
        {"out of turn", picture(16, {0xD0, 0xD2, 0xD1}), false},
        {"none", picture(16, {}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::JpegLength(c.data.data(), c.data.size()) == c.data.size(), c.whole)
            << c.name;
}

// A camera frame bigger than the size agreed with the camera is refused (a hostile header
// would otherwise make the preview's decoder allocate for any size it claims); one rounded up
// to whole 16 x 16 blocks is the camera's own.
TEST(CameraFrames, AJpegLargerThanTheAgreedSizeIsRefused) {
    Bytes table0(65, 1);
    table0[0] = 0;
    const auto picture = [&](std::uint8_t width, std::uint8_t height) {
        return Join({{0xFF, 0xD8},
                     Segment(0xDB, table0),
                     Segment(0xC0, {8, 0, height, 0, width, 1, 1, 0x11, 0}),
                     Segment(0xDA, {1, 1, 0, 0, 63, 0}),
                     {0x12, 0x34},
                     {0xFF, 0xD9}});
    };
    struct Case {
        const char* name;
        std::uint8_t width, height;  // in the frame header
        int agreedWidth, agreedHeight;
        bool accepted;
    };
    const Case cases[] = {
        {"the agreed size", 64, 48, 64, 48, true},
        {"rounded up to whole blocks", 64, 48, 60, 40, true},
        {"smaller", 32, 16, 64, 48, true},
        {"wider", 96, 48, 64, 48, false},
        {"taller", 64, 200, 64, 48, false},
    };
    for (const auto& c : cases) {
        vfw::Frame frame;
        frame.pixelFormat = 0x47504A4D;  // MJPG
        frame.width = c.agreedWidth;
        frame.height = c.agreedHeight;
        frame.data = picture(c.width, c.height);
        frame.data.insert(frame.data.end(), 100, 0);  // a camera's padding
        EXPECT_EQ(vfw::CaptureEngine::accept(frame), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(frame.data.size(), picture(c.width, c.height).size()) << c.name;
        }
    }
}

}  // namespace
