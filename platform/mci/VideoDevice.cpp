#include "platform/mci/VideoDevice.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/base/Path.h"
#include "platform/mci/Log.h"
#include "platform/media/avi/AviSource.h"
#include "platform/win/Win.h"

namespace mci {

namespace {

// The first picture of a play waits this long for the server to start its sound; then the
// play goes on silently. A sink may render seconds of silence ahead before it takes a new
// stream (a stock null sink up to 2 s), and Bluetooth, network sinks and a large PipeWire
// quantum delay a start too.
constexpr auto kSoundStartBound = std::chrono::milliseconds(3000);
// How often the clock is read while the pictures wait for the sound to start.
constexpr int kSoundStartPollMs = 4;
// During a play the clock ticks four times in a frame's time, so a frame reaches the screen
// within a quarter of a frame of its time.
constexpr int kTicksPerFrame = 4;
// Never 0 ms, which would fire at every pass of the event loop; at least every 20 ms, so that a
// slow file's frames still come within 20 ms of their time and the sound's clock is read often.
constexpr int kMinTickMs = 1;
constexpr int kMaxTickMs = 20;

}  // namespace

VideoDevice::VideoDevice(int id, std::unique_ptr<media::VideoReader> reader)
    : id_(id),
      alive_(std::make_shared<Alive>(Alive{this})),
      decoder_(std::move(reader)),
      pump_(&decoder_, [alive = std::weak_ptr<Alive>(alive_)] {
          win::PostTask([alive] {
              if (auto a = alive.lock()) a->device->seekDone();
          });
      }) {
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, &VideoDevice::tick);
}

VideoDevice::~VideoDevice() {
    if (playing_) endPlay(MCI_NOTIFY_ABORTED);
    delete window_.data();
}

void VideoDevice::setVolume(int permille) {
    if (sound_) sound_->setVolume(permille);
}

void VideoDevice::setAudio(bool on) {
    if (sound_) sound_->setMuted(!on);
}

double VideoDevice::timeOf(std::int64_t n) const {
    return (startFrames_ + double(n)) / framesPerSecond_;
}

std::int64_t VideoDevice::frameAt(double seconds) const {
    // A hair over, so that the time of frame n computed back gives n.
    return std::int64_t(
        std::floor(std::clamp(seconds * framesPerSecond_ - startFrames_, -1.0, 1e12) + 1e-6));
}

MCIERROR VideoDevice::open(const Command& c, int id, std::unique_ptr<VideoDevice>* out) {
    if (!c.type.empty() && c.type != "avivideo" && c.type != "digitalvideo")
        return MCIERR_INVALID_DEVICE_NAME;
    const std::string path = base::ResolveIgnoringCase(c.file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return MCIERR_FILE_NOT_FOUND;

    // The window's parent is checked before the file is read.
    QWidget* parent = nullptr;
    const bool child = c.style == "child" || (c.style.empty() && c.hasParent);
    if (child) {
        if (!c.hasParent) return MCIERR_MISSING_PARAMETER;
        parent = win::WidgetOf(c.parent);
        if (!parent) return MCIERR_NO_WINDOW;
    }

    // One walk of the file serves the pictures and the sound.
    auto source = media::AviSource::open(path);
    if (!source) {
        qCInfo(lcMci) << "open:" << path.c_str() << "has no AVI headers we can read";
        return MCIERR_INVALID_FILE;
    }
    if (source->videoStream() < 0) {
        qCInfo(lcMci) << "open:" << path.c_str() << "has no video stream";
        return MCIERR_INVALID_FILE;
    }
    auto reader = media::VideoReader::open(source);
    if (!reader) {
        qCInfo(lcMci) << "open:" << path.c_str() << "cannot be decoded (vistrel.media says why)";
        return MCIERR_INVALID_FILE;
    }
    const auto& h = reader->header();
    std::unique_ptr<VideoDevice> device(new VideoDevice(id, std::move(reader)));
    if (h.rate > 0 && h.scale > 0) {
        const double fps = double(h.rate) / double(h.scale);
        if (fps >= 0.01 && fps <= 1000) {
            device->framesPerSecond_ = fps;
            device->startFrames_ = h.start;
        }
    }
    if (source->audioStream() >= 0) {
        device->sound_ = std::make_unique<SoundOutput>(source);
        device->sound_->prepare();
    } else
        qCInfo(lcMci) << "open:" << path.c_str() << "has no sound; its pictures play silently";

    auto* window = new VideoWindow(parent);
    window->resize(device->decoder_.width(), device->decoder_.height());
    device->window_ = window;
    device->showAtWindowSize();
    window->show();
    window->raise();  // above whatever else the panel holds
    if (device->decoder_.frameCount() > 0) device->pump_.seek(++device->serial_, 0);
    *out = std::move(device);
    return 0;
}

MCIERROR VideoDevice::put(const std::int32_t rect[4]) {
    if (rect[2] < 0 || rect[3] < 0) return MCIERR_OUTOFRANGE;
    if (!window_) return MCIERR_NO_WINDOW;  // its parent is gone
    window_->setGeometry(rect[0], rect[1], rect[2], rect[3]);
    showAtWindowSize();
    return 0;
}

void VideoDevice::showAtWindowSize() {
    const qreal ratio = window_->devicePixelRatioF();
    const int w = int(std::lround(window_->width() * ratio));
    const int h = int(std::lround(window_->height() * ratio));
    if (w == shownWidth_ && h == shownHeight_) return;
    shownWidth_ = w, shownHeight_ = h;
    decoder_.setShownSize(w, h);
    // The still picture is drawn again at the new size; the decoder still holds its frame.
    if (!playing_ && onScreen_ >= 0) pump_.seek(++serial_, position_);
}

void VideoDevice::display(const QImage& image, std::int64_t number) {
    onScreen_ = number;
    if (window_) window_->setFrame(image, number);
}

MCIERROR VideoDevice::seek(Command::Target target, std::int32_t frame) {
    const std::int64_t count = decoder_.frameCount();
    std::int64_t n = frame;
    if (target == Command::Target::Start) n = 0;
    if (target == Command::Target::End) n = count - 1;
    // A frame beyond either end goes to that end: a refused seek would silence the caller
    // for good, and a header may promise more frames than the file holds.
    n = std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(count - 1, 0));
    if (playing_) endPlay(MCI_NOTIFY_SUPERSEDED);
    position_ = n;
    if (count > 0) pump_.seek(++serial_, n);  // frames of an earlier job are never shown
    return 0;
}

void VideoDevice::seekDone() {
    if (playing_ && playTo_ >= playFrom_) return;  // a play shows its frames on its clock
    PumpedFrame frame;
    if (!pump_.takeDue(serial_, INT64_MAX, &frame)) return;
    if (frame.failed) {
        qCInfo(lcMci) << "seek: frame" << frame.number << "does not decode; the picture stays";
        return;
    }
    display(frame.image, frame.number);
}

MCIERROR VideoDevice::play(const Command& c, HWND callback) {
    const std::int64_t count = decoder_.frameCount();
    // A start beyond either end goes to that end, as a seek does: a refused play would silence
    // the caller for good, and its device with it (a caller that stops sending after a failure
    // never closes it). The end is the place after the last frame, the only place there is in
    // a file without frames: a play from there shows nothing and ends after one frame's time,
    // so that a caller playing again at every end (a loop) is notified no more often than a
    // one-frame file notifies it.
    const std::int64_t from = std::clamp<std::int64_t>(c.hasFrom ? c.from : position_, 0, count);
    const bool atEnd = from == count;
    const std::int64_t last = atEnd ? from : count - 1;
    const std::int64_t to = c.hasTo ? c.to : last;
    if (to < from || to > last) return MCIERR_OUTOFRANGE;
    if (playing_) endPlay(MCI_NOTIFY_SUPERSEDED);
    if (atEnd) {
        if (count > 0) {
            position_ = count - 1;
            pump_.seek(++serial_, position_);
        }
        playing_ = true;
        playFrom_ = from;
        playTo_ = from - 1;  // no frame: tick() ends it
        notifyWindow_ = c.notify ? callback : 0;
        shownInPlay_ = 0;
        lastShown_ = -1;
        clock_.start(std::max(kMinTickMs, int(std::lround(1000.0 / framesPerSecond_))));
        return 0;
    }
    ++serial_;
    playing_ = true;
    playFrom_ = from;
    playTo_ = to;
    notifyWindow_ = c.notify ? callback : 0;
    pump_.play(serial_, from, to);
    clockRunning_ = false;
    timerFrom_ = from;
    shownInPlay_ = 0;
    lastShown_ = -1;
    playBegan_ = std::chrono::steady_clock::now();
    // The sound of these frames and no more; it waits for the first picture to be ready.
    soundOn_ = sound_ != nullptr;
    soundReleased_ = false;
    soundHeard_ = 0;
    if (soundOn_) sound_->begin(timeOf(from), timeOf(to + 1));
    const int interval = int(std::lround(1000.0 / kTicksPerFrame / framesPerSecond_));
    clock_.start(std::clamp(interval, kMinTickMs, kMaxTickMs));
    tick();
    return 0;
}

MCIERROR VideoDevice::stop() {
    if (playing_) endPlay(MCI_NOTIFY_ABORTED);
    return 0;
}

bool VideoDevice::soundDue(std::int64_t* due) {
    const SoundOutput::Reading r = sound_->read();
    if (r.state == SoundOutput::State::Failed) {
        soundLost(r.why);
        return true;
    }
    if (r.known) {
        soundHeard_ = r.heard;
        *due = std::max(frameAt(r.heard), playFrom_ - 1);
        // The next tick comes when the sound reaches the next frame, to the millisecond.
        const double next = timeOf(std::min(*due + 1, playTo_ + 1)) - r.heard;
        clock_.start(std::clamp(int(std::ceil(next * 1000)), kMinTickMs, kMaxTickMs));
        return true;
    }
    if (std::chrono::steady_clock::now() - playBegan_ > kSoundStartBound) {
        // A server that answers keeps its stream for the next play; one that does not is
        // given up, and the next play connects afresh.
        const char* why = "the sound server does not start the sound";
        if (sound_->answering()) {
            sound_->silence();
        } else {
            why = "the sound server does not answer";
            sound_->abandon(why);
        }
        soundLost(why);
        return true;
    }
    clock_.start(kSoundStartPollMs);
    // The sound starts once the first picture is ready, and that picture is shown when the
    // sound reaches it.
    if (!soundReleased_ && pump_.has(serial_)) {
        sound_->release();
        soundReleased_ = true;
    }
    return false;
}

void VideoDevice::soundLost(const std::string& why) {
    qCInfo(lcMci, "play: %s; the pictures go on silently on the device's clock", why.c_str());
    soundOn_ = false;
    sound_->silence();
    // The timer goes on from the frame on screen.
    if (lastShown_ >= 0) {
        timerFrom_ = lastShown_;
        playStart_ = std::chrono::steady_clock::now();
        clockRunning_ = true;
    }
}

void VideoDevice::tick() {
    if (!playing_) return;
    if (playTo_ < playFrom_) {
        endPlay(MCI_NOTIFY_SUCCESSFUL);  // a play without frames: its frame's time is over
        return;
    }
    std::int64_t due = playFrom_;
    if (soundOn_ && !soundDue(&due)) return;
    if (!soundOn_ && clockRunning_) {
        // The timer starts with the first frame on screen: a play from n shows n even when its
        // decode from the key frame takes longer than a frame's time.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - playStart_).count();
        due = timerFrom_ + std::int64_t(std::min(elapsed * framesPerSecond_, 1e12));
    }
    if (lastShown_ >= playTo_) {
        // On the timer the last frame stays on screen for its time, as it does with sound: a
        // play of n frames lasts n frames' time.
        if (!soundOn_ && due <= playTo_) return;
        // With sound the play ends when the last frame's sound has been heard.
        if (!soundOn_ || soundHeard_ >= timeOf(playTo_ + 1) - 0.002) endPlay(MCI_NOTIFY_SUCCESSFUL);
        return;
    }
    pump_.hurry(due);
    PumpedFrame frame;
    if (!pump_.takeDue(serial_, due, &frame)) return;
    if (!clockRunning_) {
        clockRunning_ = true;
        playStart_ = std::chrono::steady_clock::now();
    }
    if (frame.failed) {
        endPlay(MCI_NOTIFY_FAILURE);
        return;
    }
    position_ = frame.number;
    ++shownInPlay_;
    lastShown_ = frame.number;
    display(frame.image, frame.number);
}

void VideoDevice::endPlay(WPARAM code) {
    clock_.stop();
    // A play without frames leaves the pump to the seek it may have started.
    if (playTo_ >= playFrom_) pump_.halt(++serial_);
    // A play that ends with its sound leaves the server its last milliseconds.
    if (sound_ && code == MCI_NOTIFY_SUCCESSFUL && soundOn_)
        sound_->finish();
    else if (sound_)
        sound_->silence();
    soundOn_ = false;
    playing_ = false;
    const std::int64_t skipped = lastShown_ - playFrom_ + 1 - shownInPlay_;
    if (lastShown_ >= 0 && skipped > 0)
        qCInfo(lcMci, "play: %lld of %lld pictures skipped to keep time",
               static_cast<long long>(skipped), static_cast<long long>(lastShown_ - playFrom_ + 1));
    const HWND target = notifyWindow_;
    notifyWindow_ = 0;
    if (target) PostMessageA(target, MM_MCINOTIFY, code, LPARAM(id_));
    if (auto hook = std::exchange(playEnded_, nullptr)) hook();
}

std::string VideoDevice::status(Command::Item item) const {
    switch (item) {
        case Command::Item::Position:
            return std::to_string(position_);
        case Command::Item::Length:
            return std::to_string(decoder_.frameCount());
        case Command::Item::Mode:
            return playing_ ? "playing" : "stopped";
        case Command::Item::Ready:
            return "true";
        default:
            return std::string();
    }
}

}  // namespace mci
