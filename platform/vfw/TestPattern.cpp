/*
 * Makes moving YUV 4:2:0 pictures in software and hands them out through the Driver interface.
 * start fixes the rate and the starting moment; nextFrame then derives a due time for the current
 * sequence number, waits for it in real-time mode, draws the picture and stamps it. Pattern and
 * brightness are atomics, so a control set from another thread shows in a later frame without a
 * restart. The bar code goes on last and carries the same number as the frame's sequence field.
 */
#include "platform/vfw/TestPattern.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/media/picture/Picture.h"
#include "platform/vfw/Barcode.h"

namespace vfw {
namespace {

struct Yuv {
    std::uint8_t y, u, v;
};
// Limited-range BT.601 colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

// The first entry is what the constructor falls back to when the options ask for a size not listed
// here.
const VideoFormat kSizes[] = {
    {kPixYuv420, 320, 240, "320 x 240"},
    {kPixYuv420, 640, 480, "640 x 480"},
    {kPixYuv420, 1280, 720, "1280 x 720"},
    {kPixYuv420, 1920, 1080, "1920 x 1080"},
};

class TestPattern final : public Driver {
public:
    explicit TestPattern(const TestPatternOptions& o) : options_(o), fps_(o.fps) {
        format_ = kSizes[0];
        for (const auto& f : kSizes)
            if (f.width == o.width && f.height == o.height) format_ = f;
    }

    std::vector<VideoFormat> formats() override { return {std::begin(kSizes), std::end(kSizes)}; }
    VideoFormat format() override { return format_; }
    int setFormat(const VideoFormat& f) override {
        // draw reads the size from format_ for each frame, so the format must stay put while
        // frames are being made.
        if (streaming_) return EBUSY;
        for (const auto& s : kSizes)
            if (s == f) return format_ = s, 0;
        return EINVAL;
    }

    std::vector<Control> controls() override {
        Control pattern;
        pattern.id = kTestPatternControlPattern;
        pattern.type = Control::Type::Menu;
        pattern.name = "Pattern";
        pattern.maximum = 2;
        pattern.menu = {{0, "Colour bars"}, {1, "Gradient"}, {2, "Checkerboard"}};
        pattern.value = pattern_.load();
        Control brightness;
        brightness.id = kTestPatternControlBrightness;
        brightness.type = Control::Type::Integer;
        brightness.name = "Brightness";
        brightness.minimum = -64;
        brightness.maximum = 64;
        brightness.value = brightness_.load();
        return {pattern, brightness};
    }
    // A value out of range is refused with EINVAL, not clamped, and the old setting stays.
    int setControl(std::uint32_t id, std::int32_t value) override {
        if (id == kTestPatternControlPattern && value >= 0 && value <= 2)
            return pattern_ = value, 0;
        if (id == kTestPatternControlBrightness && value >= -64 && value <= 64)
            return brightness_ = value, 0;
        return EINVAL;
    }

    int start(double fps) override {
        // A requested rate counts only with honourRate set and between 0 (excluded) and 60;
        // otherwise the rate of the options holds. rate() tells the caller which one it got.
        fps_ = options_.honourRate && fps > 0 && fps <= 60 ? fps : options_.fps;
        streaming_ = true;
        sequence_ = 0;
        // Due times are counted from here, so this moment and sequence number 0 have to be set
        // together.
        start_ = std::chrono::steady_clock::now();
        return 0;
    }
    void stop() override { streaming_ = false; }
    double rate() override { return fps_; }
    bool live() const override { return options_.realTime; }

    int nextFrame(Frame& frame, int timeoutMs, std::uint32_t*) override {
        if (!streaming_) return EINVAL;
        const auto period = std::chrono::duration<double>(1.0 / fps_);
        // The due time is worked out from the start for each number, not added up period by
        // period, so rounding does not build up. At 30 fps frame 90 is due 3 s after the start.
        auto dueOf = [&](std::uint32_t seq) {
            return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                period * double(seq));
        };
        if (options_.realTime) {
            const auto now = std::chrono::steady_clock::now();
            // Like a camera's queue of buffers: a frame not taken within this many periods is
            // lost, and shows as a gap in the sequence numbers.
            constexpr std::uint32_t kQueued = 4;
            const double behind = std::chrono::duration<double>(now - start_) / period;
            // At 10.2 periods after the start with frame 3 still to give, 10.2 exceeds 3 + 4, so
            // the number jumps to 10 + 1 - 4 = 7. Frames 7 to 10 are the four still queued, and 3
            // to 6 are lost.
            if (behind > double(sequence_ + kQueued))
                sequence_ = std::uint32_t(behind) + 1 - kQueued;
        }
        const auto due = dueOf(sequence_);
        if (options_.realTime) {
            const auto now = std::chrono::steady_clock::now();
            // The sequence number is left as it is on a timeout, so the next call waits for the
            // same frame.
            if (due - now > std::chrono::milliseconds(timeoutMs)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
                return ETIMEDOUT;
            }
            std::this_thread::sleep_until(due);
        }
        // Drawn after the wait, so the picture shows the control values of the moment the frame is
        // due.
        draw(frame, sequence_);
        // On the monotonic clock as a V4L2 stamp is; a frame made ahead of time carries the
        // moment it would have come.
        frame.timestampUs =
            std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch()).count();
        frame.sequence = sequence_++;
        return 0;
    }

private:
    void draw(Frame& frame, std::uint32_t seq) {
        const int w = format_.width, h = format_.height, cw = w / 2, ch = h / 2;
        frame.pixelFormat = kPixYuv420;
        frame.width = w;
        frame.height = h;
        // One full luma plane and two chroma planes of half width and half height, one after the
        // other: 320 x 240 takes 76800 + 2 * 19200 = 115200 bytes.
        const std::size_t size = std::size_t(w) * h + 2 * std::size_t(cw) * ch;
        frame.data.reserve(size + media::kPicturePadding);  // read past by conversions
        frame.data.resize(size);
        std::uint8_t* Y = frame.data.data();
        std::uint8_t* U = Y + std::size_t(w) * h;
        std::uint8_t* V = U + std::size_t(cw) * ch;
        const int pattern = pattern_.load();
        const int offset = brightness_.load();
        // Clamped before the cast, or a bright value would wrap to dark: 235 + 64 = 299 becomes
        // 255, not 43.
        auto luma = [offset](int y) { return std::uint8_t(std::clamp(y + offset, 0, 255)); };
        rowY_.resize(std::size_t(w));
        rowU_.resize(std::size_t(cw));
        rowV_.resize(std::size_t(cw));
        for (int y = 0; y < h; ++y) {
            // Rows repeat for bars and gradient; the checkerboard changes every 32 rows.
            const bool fresh = y == 0 || (pattern == 2 && (y + int(seq) * 2) % 32 == 0);
            // The row buffers keep the last row worked out, and rows that are not fresh copy it.
            // For the checkerboard in frame 3 the rows 26, 58 and so on are fresh, since 26 + 6 =
            // 32.
            if (fresh) {
                for (int x = 0; x < w; ++x) {
                    Yuv c;
                    if (pattern == 0) {
                        // Multiplying before dividing gives eight equal bars. With a width of 320
                        // in frame 10, x = 300 gives (300 + 40) % 320 = 20, and 20 * 8 / 320 = 0,
                        // the white bar.
                        c = kBars[((x + int(seq) * 4) % w) * 8 / w];
                    } else if (pattern == 1) {
                        // The remainder runs from 0 to 219, so luma stays within the limited range
                        // of 16 to 235 before brightness is added.
                        c = {std::uint8_t(16 + (x + int(seq) * 4) % 220), 128, 128};
                    } else {
                        // Squares of 32 pixels, coloured by the parity of column plus row; adding
                        // the frame number to both moves the board diagonally by two pixels a
                        // frame.
                        const bool on = (((x + int(seq) * 2) / 32) + ((y + int(seq) * 2) / 32)) % 2;
                        c = on ? Yuv{200, 90, 200} : Yuv{40, 160, 90};
                    }
                    rowY_[std::size_t(x)] = luma(c.y);
                    // A chroma sample covers two columns and two rows and is taken from the even
                    // ones.
                    if (x % 2 == 0)
                        rowU_[std::size_t(x / 2)] = c.u, rowV_[std::size_t(x / 2)] = c.v;
                }
            }
            std::memcpy(Y + std::size_t(y) * w, rowY_.data(), std::size_t(w));
            if (y % 2 == 0) {
                std::memcpy(U + std::size_t(y / 2) * cw, rowU_.data(), std::size_t(cw));
                std::memcpy(V + std::size_t(y / 2) * cw, rowV_.data(), std::size_t(cw));
            }
        }
        // The band: neutral colour so its grey levels survive any conversion.
        const int top = BarcodeBandTop(h) & ~1, bottom = (BarcodeBandBottom(h) + 1) & ~1;
        // The band's edges were rounded outwards to even rows, so chroma rows that it covers only
        // in part turn neutral too: rows 101 to 139 become 100 to 140, which is chroma rows 50 to
        // 69.
        for (int y = top / 2; y < bottom / 2; ++y) {
            std::memset(U + std::size_t(y) * cw, 128, std::size_t(cw));
            std::memset(V + std::size_t(y) * cw, 128, std::size_t(cw));
        }
        // Written over the finished luma plane, so the brightness setting does not touch the bars.
        DrawBarcode(Y, w, w, h, seq);
    }

    const TestPatternOptions options_;
    VideoFormat format_;
    bool streaming_ = false;  // engine thread while streaming, GUI thread otherwise
    double fps_ = 0;          // likewise
    std::uint32_t sequence_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::atomic<int> pattern_{0};     // set by the source dialog while streaming
    std::atomic<int> brightness_{0};  // likewise
    std::vector<std::uint8_t> rowY_, rowU_, rowV_;
};

}  // namespace

std::unique_ptr<Driver> MakeTestPattern(const TestPatternOptions& options) {
    return std::make_unique<TestPattern>(options);
}

DriverEntry TestPatternEntry(const TestPatternOptions& options) {
    DriverEntry e;
    e.name = "Vistrel test pattern";
    e.version = "Built-in test-pattern camera 1.0";
    // The options are copied into the closure, so the entry can outlive the caller's. The error
    // pointer is ignored because MakeTestPattern reports no error code.
    e.open = [options](int*) { return MakeTestPattern(options); };
    return e;
}

}  // namespace vfw
