/*
 * Looks at V4L2 cameras directly through ioctls, and through the output of v4l2-ctl, so that tests
 * have a second source to compare with. Nodes finds the device files, and a Device holds one open
 * handle whose buffer type is settled in the constructor and reused by the format, rate and
 * description queries. If opening fails, ok() is false and the queries return their empty or error
 * values, because ioctls on handle -1 fail.
 */
#include "tests/vivid/V4l2Peer.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>

namespace peer {
namespace {

// Repeats a call interrupted by a signal and turns the result into 0 or the errno, so callers need
// not read errno themselves.
int Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

// The length is bounded by the field's size, so a name that fills its field without a closing zero
// is still read correctly.
std::string Text(const __u8* text, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(text),
                       strnlen(reinterpret_cast<const char*>(text), size));
}

// When V4L2_CAP_DEVICE_CAPS is set, capabilities describes the whole physical device and
// device_caps just this node. Using the former would make a non-capture node of a camera look like
// a capture node.
std::uint32_t Caps(const v4l2_capability& cap) {
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

}  // namespace

bool Node::capture() const {
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) &&
           (caps & V4L2_CAP_STREAMING);
}

std::vector<Node> Nodes() {
    std::vector<Node> out;
    for (int n = 0; n < 64; ++n) {
        const std::string path = "/dev/video" + std::to_string(n);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        Node node;
        node.number = n;
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A node that cannot be opened or queried is still listed, with an empty card and caps 0,
        // so capture() is false for it.
        if (fd >= 0) {
            v4l2_capability cap{};
            if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
                node.card = Text(cap.card, sizeof cap.card);
                node.caps = Caps(cap);
            }
            ::close(fd);
        }
        out.push_back(node);
    }
    return out;
}

// The characters are stored lowest byte first, and bit 31 marks the big-endian variant, so it is
// masked out of the last one: 0xb5315241 gives "AR15" and then "-BE".
std::string FourccText(std::uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((code >> (8 * i)) & 0x7f);
    if (code & (1u << 31)) s += "-BE";
    return s;
}

Device::Device(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    v4l2_capability cap{};
    if (Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) {
        // Closing here makes ok() false for a file that opens but does not answer as a V4L2
        // device.
        Close();
        return;
    }
    type_ = (Caps(cap) & V4L2_CAP_VIDEO_CAPTURE_MPLANE) ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE
                                                        : V4L2_BUF_TYPE_VIDEO_CAPTURE;
}

Device::~Device() {
    Close();
}

void Device::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::uint32_t Device::ControlId(const std::string& name) const {
    v4l2_queryctrl q{};
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Ioctl(fd_, VIDIOC_QUERYCTRL, &q) == 0) {
        if (Text(q.name, sizeof q.name) == name) return q.id;
        // The driver replaces q.id with the id it found, without the flag, so the flag is set
        // again to ask for the next higher control. The loop ends when the call fails after the
        // last one.
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return 0;
}

int Device::Get(std::uint32_t id, std::int32_t* value) const {
    v4l2_control c{};
    c.id = id;
    const int e = Ioctl(fd_, VIDIOC_G_CTRL, &c);
    // On failure *value keeps what the caller had in it.
    if (e == 0) *value = c.value;
    return e;
}

int Device::Set(std::uint32_t id, std::int32_t value) const {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return Ioctl(fd_, VIDIOC_S_CTRL, &c);
}

bool Device::Set(const std::string& name, std::int32_t value) const {
    const std::uint32_t id = ControlId(name);
    return id != 0 && Set(id, value) == 0;
}

std::string Device::InputName() const {
    int index = 0;
    if (Ioctl(fd_, VIDIOC_G_INPUT, &index) != 0) return {};
    v4l2_input input{};
    input.index = std::uint32_t(index);
    if (Ioctl(fd_, VIDIOC_ENUMINPUT, &input) != 0) return {};
    return Text(input.name, sizeof input.name);
}

bool Device::Format(std::uint32_t* pixelFormat, int* width, int* height) const {
    v4l2_format f{};
    f.type = type_;
    if (Ioctl(fd_, VIDIOC_G_FMT, &f) != 0) return false;
    // The two buffer types fill different members of the union, so the type decides which one may
    // be read.
    if (type_ == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
        *pixelFormat = f.fmt.pix_mp.pixelformat;
        *width = int(f.fmt.pix_mp.width);
        *height = int(f.fmt.pix_mp.height);
    } else {
        *pixelFormat = f.fmt.pix.pixelformat;
        *width = int(f.fmt.pix.width);
        *height = int(f.fmt.pix.height);
    }
    return true;
}

double Device::Rate() const {
    v4l2_streamparm p{};
    p.type = type_;
    if (Ioctl(fd_, VIDIOC_G_PARM, &p) != 0 || p.parm.capture.timeperframe.numerator == 0) return 0;
    // The driver gives seconds per frame, so the fraction is turned over: 1001/30000 becomes about
    // 29.97. A zero numerator was caught above and gives 0.
    return double(p.parm.capture.timeperframe.denominator) / p.parm.capture.timeperframe.numerator;
}

std::string Device::Description(std::uint32_t pixelFormat) const {
    for (std::uint32_t i = 0;; ++i) {
        v4l2_fmtdesc d{};
        d.index = i;
        d.type = type_;
        if (Ioctl(fd_, VIDIOC_ENUM_FMT, &d) != 0) return {};
        if (d.pixelformat == pixelFormat) return Text(d.description, sizeof d.description);
    }
}

std::vector<ListedSize> V4l2CtlSizes(const std::string& path, bool* stepwise) {
    std::vector<ListedSize> out;
    const std::string command = "v4l2-ctl -d " + path + " --list-formats-ext 2>/dev/null";
    // popen starts a shell, so a missing tool still yields a pipe, just one without output, and
    // the list stays empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    // "[3]: 'AR15-BE' (16-bit ARGB 1-5-5-5 BE, flags)" and "Size: Discrete 640x480".
    static const std::regex formatLine(R"(^\s*\[\d+\]: '(.{4})(-BE)?')");
    static const std::regex sizeLine(R"(^\s*Size: Discrete (\d+)x(\d+))");
    // Size lines do not name their format, so the code from the latest format line is carried
    // along to them.
    std::uint32_t current = 0;
    char line[512];
    std::smatch m;
    while (std::fgets(line, sizeof line, pipe.get())) {
        const std::string s(line);
        if (std::regex_search(s, m, formatLine)) {
            const std::string cc = m[1];
            // Rebuilds the code that FourccText spells out: "AR15" gives 0x35315241, and a "-BE"
            // suffix sets bit 31 to make it 0xb5315241.
            current = std::uint32_t(std::uint8_t(cc[0])) | std::uint32_t(std::uint8_t(cc[1])) << 8 |
                      std::uint32_t(std::uint8_t(cc[2])) << 16 |
                      std::uint32_t(std::uint8_t(cc[3])) << 24;
            if (m[2].matched) current |= 1u << 31;
        } else if (std::regex_search(s, m, sizeLine)) {
            out.push_back({current, std::stoi(m[1]), std::stoi(m[2])});
        } else if (stepwise && s.find("Size: Stepwise") != std::string::npos) {
            *stepwise = true;
        }
    }
    return out;
}

}  // namespace peer
