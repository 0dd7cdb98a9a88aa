#pragma once
// The built-in test-pattern camera: a moving picture in YUV 4:2:0 with the frame's sequence
// number as a bar code (Barcode.h), so a test can tell which frame a file, a preview or a
// stored bitmap holds. It is the reference driver: every other driver behaves like it.

#include <memory>

#include "platform/vfw/Driver.h"

namespace vfw {

constexpr std::uint32_t kPixYuv420 = base::FourCC('Y', 'U', '1', '2');

struct TestPatternOptions {
    double fps = 30.0;
    // Real time: frames come at `fps` on the wall clock. Otherwise each frame is made as soon
    // as it is asked for, with timestamps as if it had come at `fps`.
    bool realTime = true;
    // Runs at the rate Start asks for, as a camera that honours it; otherwise always at `fps`.
    bool honourRate = false;
    int width = 320;
    int height = 240;
};

std::unique_ptr<Driver> MakeTestPattern(const TestPatternOptions& options = {});

// Control ids of the test pattern's source dialog.
constexpr std::uint32_t kTestPatternControlPattern = 1;
constexpr std::uint32_t kTestPatternControlBrightness = 2;

// The table entry of the test pattern, as the real driver table lists it.
DriverEntry TestPatternEntry(const TestPatternOptions& options = {});

}  // namespace vfw
