#pragma once
// The digital-video device: one open AVI file, its playback window, seeks that always end on
// the exact frame, and plays on a clock with decode-ahead. Commands run on the GUI thread and
// return at once; decoding runs on the device's worker (FramePump).

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/mci/FramePump.h"
#include "platform/mci/Parser.h"
#include "platform/mci/SoundOutput.h"
#include "platform/mci/VideoWindow.h"

namespace mci {

class VideoDevice : public QObject {
public:
    // Opens the file of an "open" command; 0 and the device, or an error.
    static MCIERROR open(const Command& c, int id, std::unique_ptr<VideoDevice>* out);
    ~VideoDevice() override;

    int id() const { return id_; }
    bool playing() const { return playing_; }
    MCIERROR put(const std::int32_t rect[4]);
    MCIERROR seek(Command::Target target, std::int32_t frame);
    MCIERROR play(const Command& c, HWND callback);
    MCIERROR stop();
    // Seeks are exact whatever this says; the setting is only remembered.
    void setSeekExactly(bool on) { exact_ = on; }
    // The sound's volume, 0 to 1000, and whether it is heard at all.
    void setVolume(int permille);
    void setAudio(bool on);
    std::string status(Command::Item item) const;
    // The number of the frame on screen; -1 before the first.
    std::int64_t onScreen() const { return onScreen_; }
    // Called once when the current play ends, however it ends.
    void setPlayEnded(std::function<void()> hook) { playEnded_ = std::move(hook); }

private:
    VideoDevice(int id, std::unique_ptr<media::VideoReader> reader);
    void tick();
    void endPlay(WPARAM code);
    void display(const QImage& image, std::int64_t number);
    // Tells the decoder the window's size in device pixels.
    void showAtWindowSize();
    // Shows the frame of the latest seek once the worker has it.
    void seekDone();
    // The frame due at `seconds` of the file's timeline, and the time of frame n.
    std::int64_t frameAt(double seconds) const;
    double timeOf(std::int64_t n) const;
    // The sound's clock for tick(): false while the pictures wait for the sound to start.
    bool soundDue(std::int64_t* due);
    // The sound cannot go on: the pictures go on by the device's own timer.
    void soundLost(const std::string& why);

    struct Alive {
        VideoDevice* device;
    };
    const int id_;
    double framesPerSecond_ = 15;
    double startFrames_ = 0;  // the video stream's start on the file's timeline, in frames
    // Lets a task posted by the worker find out on the GUI thread whether the device still exists.
    const std::shared_ptr<Alive> alive_;
    FrameDecoder decoder_;
    FramePump pump_;  // after decoder_: joined before it goes
    QPointer<VideoWindow> window_;
    QTimer clock_;
    std::int64_t position_ = 0;
    std::int64_t onScreen_ = -1;
    int shownWidth_ = -1;
    int shownHeight_ = -1;
    bool exact_ = true;
    bool playing_ = false;
    std::uint64_t serial_ = 0;  // of the latest play or seek
    std::int64_t playFrom_ = 0;
    std::int64_t playTo_ = 0;
    std::chrono::steady_clock::time_point playStart_;  // when the timer's first frame was shown
    std::int64_t timerFrom_ = 0;                       // the frame shown at playStart_
    bool clockRunning_ = false;
    // The file's sound, when it has any; while it plays (soundOn_) it is the play's clock.
    std::unique_ptr<SoundOutput> sound_;
    bool soundOn_ = false;
    bool soundReleased_ = false;
    double soundHeard_ = 0;  // the sound's clock at the last tick
    std::chrono::steady_clock::time_point playBegan_;
    std::int64_t shownInPlay_ = 0;  // frames shown in this play, to count those skipped
    std::int64_t lastShown_ = -1;   // the play's latest frame on screen
    HWND notifyWindow_ = 0;         // callback of the play waiting for its notification, or 0
    std::function<void()> playEnded_;
};

}  // namespace mci
