#pragma once
// The test's own view of the camera, beside the capture service: plain V4L2 ioctls on a second
// file handle (no libv4l), to read what the device really does and to work vivid's fault
// controls. Controls of a V4L2 device are shared by all its file handles.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace peer {

struct Node {
    int number = 0;          // N of /dev/videoN
    std::string card;        // VIDIOC_QUERYCAP card name
    std::uint32_t caps = 0;  // device capabilities
    bool capture() const;    // a streaming video capture node
};

// Every /dev/videoN, in the order of N.
std::vector<Node> Nodes();

std::string FourccText(std::uint32_t code);

class Device {
public:
    explicit Device(const std::string& path);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The id of the control with that name; 0 when there is none.
    std::uint32_t ControlId(const std::string& name) const;
    // 0 or the errno.
    int Get(std::uint32_t id, std::int32_t* value) const;
    int Set(std::uint32_t id, std::int32_t value) const;
    // Sets a control by name; false when it is missing or refused.
    bool Set(const std::string& name, std::int32_t value) const;
    // The name of the current input ("Webcam 0", "S-Video 0", ...).
    std::string InputName() const;
    // The current format and frame interval.
    bool Format(std::uint32_t* pixelFormat, int* width, int* height) const;
    double Rate() const;
    // The description VIDIOC_ENUM_FMT gives for a pixel format; empty when it is not listed.
    std::string Description(std::uint32_t pixelFormat) const;
    void Close();

private:
    int fd_ = -1;
    unsigned type_ = 0;
};

// One line of a format list: a pixel format and a discrete size.
struct ListedSize {
    std::uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
};

// `v4l2-ctl -d <path> --list-formats-ext`, read back into formats and discrete sizes; empty
// when the tool is missing. *stepwise is set when a size range was listed.
std::vector<ListedSize> V4l2CtlSizes(const std::string& path, bool* stepwise = nullptr);

}  // namespace peer
