#pragma once
// Capture drivers: one interface for every kind of camera, and one registration list that
// turns the cameras present into the driver table behind indices 0 to 9. Each kind of driver
// is a DriverKind with a function that lists its devices (like a video output list that names
// each backend once); the table is the concatenation of those lists, in the list's order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Bytes.h"

namespace vfw {

struct VideoFormat {
    std::uint32_t pixelFormat = 0;  // a V4L2 fourcc (base::FourCC); the test pattern's too
    int width = 0;
    int height = 0;
    std::string description;  // shown in the format dialog
    bool operator==(const VideoFormat& o) const {
        return pixelFormat == o.pixelFormat && width == o.width && height == o.height;
    }
};

struct Control {
    enum class Type { Integer, Boolean, Menu, Button };
    std::uint32_t id = 0;
    Type type = Type::Integer;
    std::string name;
    std::int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
    std::vector<std::pair<std::int32_t, std::string>> menu;  // value and label, for Menu
};

// One picture as the camera gave it: packed rows, or a JPEG for MJPEG.
struct Frame {
    std::uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;
    std::int64_t timestampUs = 0;  // the camera's clock, monotonic
    std::uint32_t sequence = 0;    // the camera's frame counter since start
};

class Driver {
public:
    virtual ~Driver() = default;

    virtual std::vector<VideoFormat> formats() = 0;
    virtual VideoFormat format() = 0;
    // Not while streaming. 0 or an errno.
    virtual int setFormat(const VideoFormat& format) = 0;
    // Controls for the source dialog; SetControl may be called while streaming, from the GUI
    // thread, while the engine thread reads frames.
    virtual std::vector<Control> controls() = 0;
    virtual int setControl(std::uint32_t id, std::int32_t value) = 0;

    // Starts streaming at (about) `fps`; rate() then tells the rate the camera promised.
    virtual int start(double fps) = 0;
    virtual void stop() = 0;
    virtual double rate() = 0;
    // Waits up to `timeoutMs` for the next frame. 0 with `frame` filled; ETIMEDOUT when none
    // came; EAGAIN for a damaged or interrupted frame that was dropped (*dropped is counted);
    // any other errno (ENODEV, EIO) means the camera is gone.
    virtual int nextFrame(Frame& frame, int timeoutMs, std::uint32_t* dropped) = 0;
    // True when the camera runs on its own clock, so that a frame not taken in time is lost.
    // A camera that only makes a frame when asked (a test pattern run faster than real time)
    // answers false.
    virtual bool live() const { return true; }
};

struct DriverEntry {
    std::string name;
    std::string version;
    // Opens the device. nullptr with *error = errno when it cannot be used (gone, busy, not a
    // capture device).
    std::function<std::unique_ptr<Driver>(int* error)> open;
};

struct DriverKind {
    const char* id;
    std::vector<DriverEntry> (*list)();
    // A cheap fingerprint of the devices present (names and device numbers, no device opened);
    // the kind's list is made again only when it changes. nullptr: the list never changes.
    std::string (*fingerprint)();
};

// The driver table: every kind's devices in registration order. It is made again when devices
// come or go, and otherwise kept, so that probing the indices one by one opens each device
// once, not once per index.
std::vector<DriverEntry> DriverTable();

// Replaces the driver table with the given function (nullptr restores the real one). Tests use
// it for cameras that vanish or run faster than real time.
void SetDriverTableForTesting(std::function<std::vector<DriverEntry>()> table);

}  // namespace vfw
