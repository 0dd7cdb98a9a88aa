/*
 * Drives a V4L2 camera through libv4l2 and lists the video devices of the system. V4l2Camera::open
 * picks the buffer type and a usable format; start then sets the rate, maps and queues the buffers
 * and turns streaming on. nextFrame waits for a filled buffer, copies it out and queues it again,
 * and stop ends streaming before the buffers are unmapped. Format and buffer state is shared by
 * these methods without a lock, so format changes are refused while streaming. Errors travel as
 * errno values, with 0 for success.
 */
#include "platform/vfw/V4l2Driver.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/Fd.h"
#include "platform/base/Log.h"
#include "platform/vfw/DeviceIo.h"
#include "platform/vfw/FrameConvert.h"

VISTREL_LOGGING_CATEGORY(lcV4l2, "vistrel.vfw.v4l2")

namespace vfw {
namespace {

// One ioctl through libv4l2 (which converts formats for us): retried on EINTR, answering 0 or
// the errno.
int Xioctl(int fd, unsigned long request, void* arg) {
    // The qualified name is needed: this function hides the one in vfw of the same name. Passing
    // v4l2_ioctl keeps requests on the library's side, so that it knows of the formats it
    // emulates.
    return vfw::Xioctl(fd, request, arg, v4l2_ioctl);
}

std::string CString(const __u8* text, std::size_t size) {
    // The text fields of V4L2 structures are fixed arrays; strnlen stops at their end even when no
    // terminating zero is there.
    return std::string(reinterpret_cast<const char*>(text),
                       strnlen(reinterpret_cast<const char*>(text), size));
}

std::string FourccText(std::uint32_t f) {
    std::string s;
    // The first character sits in the lowest byte. Codes shorter than four characters are padded
    // with blanks, which are then removed: 'Y', '1', '6', ' ' becomes "Y16".
    for (int i = 0; i < 4; ++i) s += char((f >> (8 * i)) & 0xff);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::uint32_t DeviceCaps(const v4l2_capability& cap) {
    // The capabilities field describes the whole device, which may have several nodes; device_caps
    // describes just the opened one. Without this choice a metadata node could pass for a capture
    // node of the same camera.
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

bool CanCapture(std::uint32_t caps) {
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) &&
           (caps & V4L2_CAP_STREAMING);
}

class V4l2Camera final : public Driver {
public:
    static std::unique_ptr<Driver> open(const std::string& path, int* error) {
        // Non-blocking, so that taking a buffer when none is ready answers EAGAIN; the waiting is
        // done by poll in nextFrame, where it has a time limit.
        const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *error = errno;
            return nullptr;
        }
        // The camera owns the descriptor from here on, so the early returns below close it. Its
        // destructor calls stop, which finds no stream and no buffers at this stage.
        std::unique_ptr<V4l2Camera> cam(new V4l2Camera(fd));
        v4l2_capability cap{};
        if (const int e = Xioctl(fd, VIDIOC_QUERYCAP, &cap)) {
            *error = e;
            return nullptr;
        }
        const std::uint32_t caps = DeviceCaps(cap);
        if (!CanCapture(caps)) {
            qCInfo(lcV4l2) << path.c_str() << "is not a streaming capture device";
            *error = ENODEV;
            return nullptr;
        }
        // Has to be set before the format is chosen, since the format requests carry it. A device
        // that offers both interfaces is used through the simpler single-planar one.
        cam->type_ = (caps & V4L2_CAP_VIDEO_CAPTURE) ? V4L2_BUF_TYPE_VIDEO_CAPTURE
                                                     : V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
        if (const int e = cam->chooseInitialFormat()) {
            *error = e;
            return nullptr;
        }
        return cam;
    }

    ~V4l2Camera() override { stop(); }

    std::vector<VideoFormat> formats() override {
        std::vector<VideoFormat> out;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_fmtdesc d{};
            d.index = i;
            d.type = type_;
            // V4L2 lists have no count: the index goes up until the driver answers with an error.
            if (Xioctl(fd_.get(), VIDIOC_ENUM_FMT, &d) != 0) break;
            if (!V4l2FormatSupported(d.pixelformat)) continue;
            const std::string name = CString(d.description, sizeof d.description) +
                                     ((d.flags & V4L2_FMT_FLAG_EMULATED) ? " (converted)" : "");
            // Skips a format equal to one already listed, as happens when the largest size of a
            // range is also one of the usual sizes.
            auto add = [&](int w, int h) {
                VideoFormat f{d.pixelformat, w, h,
                              name + ", " + std::to_string(w) + " x " + std::to_string(h)};
                for (const auto& o : out)
                    if (o == f) return;
                out.push_back(f);
            };
            for (std::uint32_t j = 0;; ++j) {
                v4l2_frmsizeenum s{};
                s.index = j;
                s.pixel_format = d.pixelformat;
                if (Xioctl(fd_.get(), VIDIOC_ENUM_FRAMESIZES, &s) != 0) {
                    if (j == 0)
                        add(format_.width, format_.height);  // no sizes listed: the current one
                    break;
                }
                if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                    add(int(s.discrete.width), int(s.discrete.height));
                    continue;
                }
                // A range: the usual sizes inside it, and its largest.
                const auto& r = s.stepwise;
                // A range from 160 x 120 to 1280 x 960 gives 320 x 240, 640 x 480 and 1280 x 720,
                // then 1280 x 960 as its largest. A range is a single entry, so the loop ends
                // after it.
                static const int common[][2] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
                for (const auto& c : common)
                    if (std::uint32_t(c[0]) >= r.min_width && std::uint32_t(c[0]) <= r.max_width &&
                        std::uint32_t(c[1]) >= r.min_height && std::uint32_t(c[1]) <= r.max_height)
                        add(c[0], c[1]);
                add(int(r.max_width), int(r.max_height));
                break;
            }
        }
        return out;
    }

    VideoFormat format() override { return format_; }

    int setFormat(const VideoFormat& f) override {
        if (streaming_) return EBUSY;
        return applyFormat(f.pixelFormat, f.width, f.height);
    }

    std::vector<Control> controls() override {
        std::vector<Control> out;
        v4l2_queryctrl q{};
        // With this flag the driver answers with the next control above the given id, so controls
        // are found without knowing their numbers.
        q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (Xioctl(fd_.get(), VIDIOC_QUERYCTRL, &q) == 0) {
            const std::uint32_t id = q.id;
            // The driver has put the found id into q.id. It is saved first and the flag set again
            // before the checks below, because their continue would otherwise ask for the same
            // control again.
            q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
            if (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) continue;
            Control c;
            c.id = id;
            c.name = CString(q.name, sizeof q.name);
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            // Some control types report a step of 0; 1 keeps it usable as an increment.
            c.step = q.step > 0 ? q.step : 1;
            c.defaultValue = q.default_value;
            switch (q.type) {
                case V4L2_CTRL_TYPE_INTEGER:
                    c.type = Control::Type::Integer;
                    break;
                case V4L2_CTRL_TYPE_BOOLEAN:
                    c.type = Control::Type::Boolean;
                    break;
                case V4L2_CTRL_TYPE_MENU:
                case V4L2_CTRL_TYPE_INTEGER_MENU:
                    c.type = Control::Type::Menu;
                    break;
                case V4L2_CTRL_TYPE_BUTTON:
                    c.type = Control::Type::Button;
                    break;
                default:
                    // Leaves the switch and goes on with the next control of the while loop, so
                    // types without a counterpart in Control are not listed.
                    continue;
            }
            if (c.type == Control::Type::Menu) {
                for (std::int32_t i = q.minimum; i <= q.maximum; ++i) {
                    v4l2_querymenu m{};
                    m.id = id;
                    m.index = std::uint32_t(i);
                    // Menus may have gaps: an index the driver rejects is left out, and the
                    // entries keep their own index as value.
                    if (Xioctl(fd_.get(), VIDIOC_QUERYMENU, &m) != 0) continue;
                    c.menu.emplace_back(i, q.type == V4L2_CTRL_TYPE_MENU
                                               ? CString(m.name, sizeof m.name)
                                               : std::to_string(static_cast<long long>(m.value)));
                }
                if (c.menu.empty()) continue;
            }
            // The default stands in when the present value cannot be read, as for buttons and
            // write-only controls.
            c.value = c.defaultValue;
            if (c.type != Control::Type::Button && !(q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
                v4l2_control v{};
                v.id = id;
                if (Xioctl(fd_.get(), VIDIOC_G_CTRL, &v) == 0) c.value = v.value;
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    int setControl(std::uint32_t id, std::int32_t value) override {
        v4l2_control v{};
        v.id = id;
        v.value = value;
        return Xioctl(fd_.get(), VIDIOC_S_CTRL, &v);
    }

    int start(double fps) override {
        if (streaming_) return 0;
        v4l2_streamparm parm{};
        parm.type = type_;
        // The requested rate is what rate() reports if the driver cannot set or tell its own.
        rate_ = fps;
        if (Xioctl(fd_.get(), VIDIOC_G_PARM, &parm) == 0 &&
            (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
            // The interval is a fraction of a second: 29.97 fps becomes 1000/29970 and 7.5 fps
            // becomes 1000/7500.
            parm.parm.capture.timeperframe = {1000, std::uint32_t(fps * 1000 + 0.5)};
            Xioctl(fd_.get(), VIDIOC_S_PARM, &parm);
            // The driver may settle on another interval, so the one in force is read back and
            // turned into a rate. A zero numerator means it gave none, and would make the division
            // meaningless.
            v4l2_streamparm back{};
            back.type = type_;
            if (Xioctl(fd_.get(), VIDIOC_G_PARM, &back) == 0 &&
                back.parm.capture.timeperframe.numerator)
                rate_ = double(back.parm.capture.timeperframe.denominator) /
                        back.parm.capture.timeperframe.numerator;
        }
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = type_;
        req.memory = V4L2_MEMORY_MMAP;
        if (kept_) {
            // Buffers left from the last run are taken over without a new request, which the
            // device would refuse.
            req.count = kept_;  // still ours (see Unwind)
        } else if (const int e = Xioctl(fd_.get(), VIDIOC_REQBUFS, &req)) {
            return e;
        }
        // The driver may grant fewer buffers than asked for. With a single one it would have
        // nothing to fill while nextFrame copies.
        if (req.count < 2) return ENOMEM;
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            v4l2_plane plane{};
            prepare(b, plane, i);
            if (const int e = Xioctl(fd_.get(), VIDIOC_QUERYBUF, &b)) return unwind(e);
            // With the multi-planar interface the size and offset are in the plane; the length of
            // the buffer itself is then a number of planes.
            const std::size_t length = mplane() ? plane.length : b.length;
            const off_t offset = mplane() ? plane.m.mem_offset : b.m.offset;
            vfw::MappedBuffer mapping(
                v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), offset),
                length, v4l2_munmap);
            if (!mapping) return unwind(errno);
            // Stored before it is queued, so that unwind also unmaps this buffer if queueing
            // fails.
            buffers_.push_back(std::move(mapping));
            if (const int e = Xioctl(fd_.get(), VIDIOC_QBUF, &b)) return unwind(e);
        }
        int t = int(type_);
        if (const int e = Xioctl(fd_.get(), VIDIOC_STREAMON, &t)) return unwind(e);
        // Set only once the stream runs; a start that failed part way leaves it false and has
        // undone its mappings through unwind.
        streaming_ = true;
        return 0;
    }

    void stop() override {
        // Streaming has to end before the unmapping, since the driver fills queued buffers until
        // then. Called again, or after a failed start, this finds no stream and no mapped buffers
        // and changes nothing.
        if (streaming_) {
            int t = int(type_);
            Xioctl(fd_.get(), VIDIOC_STREAMOFF, &t);
            streaming_ = false;
        }
        unwind(0);
    }

    double rate() override { return rate_; }

    int nextFrame(Frame& frame, int timeoutMs, std::uint32_t* dropped) override {
        if (!streaming_) return EINVAL;
        pollfd p{fd_.get(), POLLIN, 0};
        const int n = ::poll(&p, 1, timeoutMs);
        // A signal that interrupts the wait is reported as EAGAIN, the answer for "no frame this
        // time, ask again".
        if (n < 0) return errno == EINTR ? EAGAIN : errno;
        if (n == 0) return ETIMEDOUT;
        v4l2_buffer b{};
        v4l2_plane plane{};
        // The index of 0 means nothing here: the driver fills in the number of the buffer it hands
        // over.
        prepare(b, plane, 0);
        if (const int e = Xioctl(fd_.get(), VIDIOC_DQBUF, &b)) return e == EAGAIN ? EAGAIN : e;
        const std::uint32_t used = mplane() ? plane.bytesused : b.bytesused;
        // A compressed frame that fills its buffer to the brim has not said how long it is:
        // drivers hand such a buffer on joining a running stream (stale bytes after an older
        // picture), and a picture that really filled it was cut short.
        const bool brim =
            IsJpeg(format_.pixelFormat) && b.index < buffers_.size() &&
            used >= std::min<std::size_t>(sizeImage_ ? sizeImage_ : buffers_[b.index].size(),
                                          buffers_[b.index].size());
        // The limit for a compressed frame is the smaller of the driver's image size and the
        // mapping: with both at 614400 bytes, 614400 is dropped and 614399 accepted. Raw pictures
        // are exempt because a full buffer is normal for them.
        if ((b.flags & V4L2_BUF_FLAG_ERROR) || b.index >= buffers_.size() || used == 0 || brim) {
            if (dropped) ++*dropped;
            // A rejected buffer goes back to the driver as well; otherwise each bad frame would
            // leave it one fewer to fill.
            if (const int e = Xioctl(fd_.get(), VIDIOC_QBUF, &b)) return e;
            return EAGAIN;
        }
        const auto& buf = buffers_[b.index];
        const std::uint8_t* data = static_cast<const std::uint8_t*>(buf.data());
        // The reported length is not relied on beyond the mapping, so the copy cannot read past
        // it.
        const std::size_t size = std::min<std::size_t>(used, buf.size());
        frame.pixelFormat = format_.pixelFormat;
        frame.width = format_.width;
        frame.height = format_.height;
        // The copy has to be made before the buffer is queued again below, because the driver may
        // then overwrite it. The outcome is looked at only after queueing, so a failed copy does
        // not keep the buffer.
        const bool copied = CopyTight(format_.pixelFormat, format_.width, format_.height,
                                      bytesPerLine_, data, size, frame.data);
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::int64_t nowUs = std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        const std::int64_t stampUs =
            std::int64_t(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec;
        // With nowUs at 50000000, an unnamed stamp of 49950000 is 50 ms old and kept. One from the
        // wall clock counts from 1970 and is normally far above nowUs, so the present moment
        // replaces it.
        const std::uint32_t clock = b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK;
        // A stamp of unnamed clock that lies within the last two seconds of the monotonic clock
        // is one (v4l2loopback stamps so without saying): the moment the frame was made is
        // better than the moment this thread came to take it.
        const bool monotonic = clock == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC ||
                               (clock == V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN && stampUs > 0 &&
                                stampUs <= nowUs && nowUs - stampUs < 2000000);
        frame.timestampUs = monotonic ? stampUs : nowUs;
        frame.sequence = b.sequence;
        if (const int e = Xioctl(fd_.get(), VIDIOC_QBUF, &b)) return e;
        if (!copied) {
            if (dropped) ++*dropped;
            return EAGAIN;
        }
        return 0;
    }

private:
    // Closing goes through v4l2_close so that libv4l2 also drops what it keeps for this handle.
    explicit V4l2Camera(int fd) : fd_(fd, v4l2_close) {}

    bool mplane() const { return type_ == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE; }

    // The caller passes both structures zeroed and keeps the plane alive through the ioctl, since
    // b only points to it. The length of 1 is the number of planes, not a size in bytes.
    void prepare(v4l2_buffer& b, v4l2_plane& plane, std::uint32_t index) const {
        b.type = type_;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = index;
        if (mplane()) {
            b.m.planes = &plane;
            b.length = 1;
        }
    }

    // Unmaps and frees the buffers. v4l2loopback never clears a buffer's "mapped" flag, so
    // libv4l2 refuses to free them (EBUSY) and would refuse a new request as well on this
    // handle: the next start maps the ones still allocated again.
    int unwind(int error) {
        // Counted before the clear, as kept_ needs the number. With nothing mapped the device is
        // left alone and kept_ keeps its value, so a stop on an idle camera does not forget
        // buffers still allocated.
        const std::size_t count = buffers_.size();
        buffers_.clear();  // unmaps them
        if (count > 0) {
            // A request with a count of 0 frees the buffers. It comes after the unmapping because
            // a driver may refuse to free memory that is still mapped.
            v4l2_requestbuffers req{};
            req.type = type_;
            req.memory = V4L2_MEMORY_MMAP;
            kept_ = Xioctl(fd_.get(), VIDIOC_REQBUFS, &req) == EBUSY ? std::uint32_t(count) : 0;
        }
        return error;
    }

    int applyFormat(std::uint32_t pixelFormat, int width, int height) {
        v4l2_format f{};
        f.type = type_;
        if (mplane()) {
            f.fmt.pix_mp.pixelformat = pixelFormat;
            f.fmt.pix_mp.width = std::uint32_t(width);
            f.fmt.pix_mp.height = std::uint32_t(height);
            f.fmt.pix_mp.field = V4L2_FIELD_NONE;
            f.fmt.pix_mp.num_planes = 1;
        } else {
            f.fmt.pix.pixelformat = pixelFormat;
            f.fmt.pix.width = std::uint32_t(width);
            f.fmt.pix.height = std::uint32_t(height);
            f.fmt.pix.field = V4L2_FIELD_NONE;
        }
        // The driver may change the size or even the pixel format and still report success, so
        // what is really in force is read back. A result of 0 therefore does not mean that the
        // request was met exactly.
        if (const int e = Xioctl(fd_.get(), VIDIOC_S_FMT, &f)) return e;
        return readFormat();
    }

    int readFormat() {
        v4l2_format f{};
        f.type = type_;
        if (const int e = Xioctl(fd_.get(), VIDIOC_G_FMT, &f)) return e;
        if (mplane()) {
            if (f.fmt.pix_mp.num_planes != 1) return EINVAL;  // only single-plane layouts
            format_ = {
                f.fmt.pix_mp.pixelformat, int(f.fmt.pix_mp.width), int(f.fmt.pix_mp.height), {}};
            // Rows may be padded. CopyTight gets this stride in nextFrame, and the image size
            // serves there to spot cut-off compressed frames.
            bytesPerLine_ = int(f.fmt.pix_mp.plane_fmt[0].bytesperline);
            sizeImage_ = f.fmt.pix_mp.plane_fmt[0].sizeimage;
        } else {
            format_ = {f.fmt.pix.pixelformat, int(f.fmt.pix.width), int(f.fmt.pix.height), {}};
            bytesPerLine_ = int(f.fmt.pix.bytesperline);
            sizeImage_ = f.fmt.pix.sizeimage;
        }
        format_.description = FourccText(format_.pixelFormat) + ", " +
                              std::to_string(format_.width) + " x " +
                              std::to_string(format_.height);
        // The members already hold the driver's answer when this fails; the error tells the caller
        // that frames in this format cannot be used.
        if (!V4l2FormatSupported(format_.pixelFormat) || format_.width <= 0 || format_.height <= 0)
            return EINVAL;
        return 0;
    }

    // Keeps the camera's size; MJPEG when the camera makes it itself (no compression needed),
    // else its own format when we can convert it, else a format libv4lconvert makes for us.
    int chooseInitialFormat() {
        v4l2_format f{};
        f.type = type_;
        if (const int e = Xioctl(fd_.get(), VIDIOC_G_FMT, &f)) return e;
        const int w = int(mplane() ? f.fmt.pix_mp.width : f.fmt.pix.width);
        const int h = int(mplane() ? f.fmt.pix_mp.height : f.fmt.pix.height);
        const std::uint32_t current = mplane() ? f.fmt.pix_mp.pixelformat : f.fmt.pix.pixelformat;
        bool nativeMjpeg = false;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_fmtdesc d{};
            d.index = i;
            d.type = type_;
            if (Xioctl(fd_.get(), VIDIOC_ENUM_FMT, &d) != 0) break;
            // A format marked as emulated is made by libv4l2 and not by the camera, so it does not
            // count as the camera's own MJPEG.
            if (d.pixelformat == V4L2_PIX_FMT_MJPEG && !(d.flags & V4L2_FMT_FLAG_EMULATED))
                nativeMjpeg = true;
        }
        // In order of preference. Without native MJPEG the first two entries are the same, and the
        // current format is simply tried twice.
        const std::uint32_t tries[] = {nativeMjpeg ? V4L2_PIX_FMT_MJPEG : current, current,
                                       V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_RGB24};
        int last = EINVAL;
        for (const std::uint32_t pf : tries) {
            if (!V4l2FormatSupported(pf)) continue;
            last = applyFormat(pf, w, h);
            // Compared because the driver may accept the request and yet set another format; the
            // next candidate is then tried.
            if (last == 0 && format_.pixelFormat == pf) return 0;
        }
        // If the last attempt succeeded but gave another format, last is 0, which open would take
        // for success; EINVAL stands in for it.
        return last ? last : EINVAL;
    }

    base::UniqueFd fd_;
    v4l2_buf_type type_ = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    VideoFormat format_;  // GUI thread; the engine reads it only while streaming
    int bytesPerLine_ = 0;
    std::uint32_t sizeImage_ = 0;  // the driver's largest frame
    bool streaming_ = false;
    double rate_ = 0;
    std::vector<vfw::MappedBuffer> buffers_;
    std::uint32_t kept_ = 0;  // buffers the device could not free (see Unwind)
};

}  // namespace

bool V4l2FormatSupported(std::uint32_t pixelFormat) {
    // The two JPEG codes are named here because they are compressed, while the other formats pass
    // when they have a libav pixel format.
    return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG ||
           PixelFormatToAv(pixelFormat) != AV_PIX_FMT_NONE;
}

std::string V4l2DevicesFingerprint() {
    std::string out;
    for (int n = 0; n < 64; ++n) {
        const std::string path = "/dev/video" + std::to_string(n);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        // Takes in the node number, device number and change time, so a camera unplugged and
        // replaced under the same name gives a different text. Node 0 with device 81:0 starts as
        // "0:20736:". Comparing two results shows a change without opening a device.
        out += std::to_string(n) + ":" + std::to_string(st.st_rdev) + ":" +
               std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + ";";
    }
    return out;
}

DriverEntry V4l2Entry(const std::string& path) {
    DriverEntry e;
    e.name = path;
    e.version = "V4L2";
    // Opened directly and just for the query, then closed on return. If this fails, for instance
    // for lack of permission, the entry remains with its path as name.
    const base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd) {
        v4l2_capability cap{};
        if (vfw::Xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) == 0) {
            e.name = CString(cap.card, sizeof cap.card);
            // The version packs three numbers into one: 0x010203 reads as 1.2.3. The path is added
            // so that two cameras of the same model can be told apart.
            e.version = CString(cap.driver, sizeof cap.driver) + " " +
                        std::to_string((cap.version >> 16) & 0xff) + "." +
                        std::to_string((cap.version >> 8) & 0xff) + "." +
                        std::to_string(cap.version & 0xff) + " (" + path + ")";
        }
    }
    // Holds a copy of the path and opens the device anew when called, so listing devices does not
    // keep them in use.
    e.open = [path](int* error) { return V4l2Camera::open(path, error); };
    return e;
}

std::vector<DriverEntry> ListV4l2Devices() {
    std::vector<DriverEntry> out;
    for (int n = 0; n < 64; ++n) {
        const std::string path = "/dev/video" + std::to_string(n);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        // Nodes are listed without looking at their capabilities; one that cannot capture is
        // turned down with ENODEV when it is opened.
        out.push_back(V4l2Entry(path));
    }
    return out;
}

}  // namespace vfw
