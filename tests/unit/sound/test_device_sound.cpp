// The device's sound as a listener hears it: a recorder on a null sink's monitor times every
// sample, and the device's developer log times every picture it paints.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/mci/Mci.h"
#include "platform/mci/Parser.h"
#include "platform/mci/VideoDevice.h"
#include "tests/unit/sound/SoundFixtures.h"
#include "tests/unit/sound/SoundSupport.h"
#include "tests/unit/sound/SyncRun.h"

namespace {

using sound_test::Beep;
using sound_test::SoundAvi;

// Frames painted, with their CLOCK_MONOTONIC times, from the device's developer log.
struct Shown {
    std::mutex mutex;
    std::vector<std::pair<long, double>> frames;
};
Shown& shown() {
    static Shown* s = new Shown;
    return *s;
}
QtMessageHandler previous = nullptr;
// Lines of the developer log about the sound, for the real files' test.
std::vector<std::string>& soundLines() {
    static auto* lines = new std::vector<std::string>;
    return *lines;
}
void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    long frame = 0;
    double at = 0;
    if (text.contains("sound") || text.contains("silently"))
        soundLines().push_back(text.toStdString());
    if (std::sscanf(text.toUtf8().constData(), "shown: frame %ld at %lf", &frame, &at) == 2) {
        std::lock_guard lock(shown().mutex);
        shown().frames.emplace_back(frame, at);
        return;
    }
    if (previous) previous(type, context, text);
}

// Sets an environment variable for the life of the object.
class Env {
public:
    Env(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) had_ = true, old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~Env() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class SoundDeviceTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        QLoggingCategory::setFilterRules("vistrel.mci=true");
        previous = qInstallMessageHandler(Collect);
    }
    void SetUp() override {
        host.resize(400, 300);
        panel = new QWidget(&host);
        panel->setGeometry(5, 5, 320, 240);
        hostHandle = win::RegisterWindow(&host, [this](UINT msg, WPARAM w, LPARAM) {
            if (msg == MM_MCINOTIFY) notices.push_back(w);
            if (msg == MM_MCINOTIFY && onNotice) onNotice();
            return LRESULT(0);
        });
        panelHandle = win::RegisterWindow(panel, nullptr);
        host.show();
        std::lock_guard lock(shown().mutex);
        shown().frames.clear();
    }
    void TearDown() override { mciSendStringA("close all", nullptr, 0, 0); }

    // A recorder of a sink of this test's own, which the device then plays to.
    bool Listen(sound_test::Recorder::Kind kind = sound_test::Recorder::Kind::Timed) {
        if (!getenv("PULSE_SERVER")) return false;
        sink.reset();
        recorder = std::make_unique<sound_test::Recorder>(kind);
        if (!recorder->start()) {
            ADD_FAILURE() << "PULSE_SERVER is set but: " << recorder->why();
            return false;
        }
        sink = std::make_unique<Env>("PULSE_SINK", recorder->sink());
        return true;
    }
    MCIERROR Send(const std::string& command) {
        return mciSendStringA(command.c_str(), reply, 255, hostHandle);
    }
    MCIERROR Open(const std::string& path) {
        return Send("open " + path + " alias v style child parent " + std::to_string(panelHandle) +
                    " wait");
    }
    template <class F>
    void Pump(F done, int ms = 8000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    void Settle(int ms) {
        Pump([] { return false; }, ms);
    }
    // Plays, waits for the notice and a little more; the beeps heard from `since` on, as
    // CLOCK_MONOTONIC times.
    std::vector<Beep> Heard(double since) {
        double t0 = 0;
        const auto x = recorder->samples(&t0);
        auto beeps = sound_test::FindBeeps(x, sound_test::Recorder::kRate);
        std::vector<Beep> out;
        for (Beep b : beeps) {
            b.onset += t0;
            if (b.onset >= since) out.push_back(b);
        }
        return out;
    }
    // The left channel heard from `since` on, and the time of its first sample.
    std::vector<float> Samples(double since, double* first) {
        double t0 = 0;
        auto x = recorder->samples(&t0);
        const auto skip = std::size_t(std::clamp((since - t0) * 48000, 0.0, double(x.size())));
        *first = t0 + double(skip) / 48000;
        return std::vector<float>(x.begin() + std::ptrdiff_t(skip), x.end());
    }
    // The beeps of a recording as a user's tool makes it (no times: onsets from its start).
    std::vector<Beep> HeardAsAUser() {
        double t0 = 0;
        return sound_test::FindBeeps(recorder->samples(&t0), sound_test::Recorder::kRate);
    }
    // Checks one play's four beeps from beeps[first]: 1 kHz, whole, 0.5 s apart to the sample.
    void ExpectAPlaysBeeps(const std::vector<Beep>& beeps, std::size_t first) {
        for (std::size_t i = first; i < first + 4 && i < beeps.size(); ++i) {
            EXPECT_NEAR(beeps[i].frequency, 1000, 10) << "beep " << i;
            EXPECT_NEAR(beeps[i].length, sound_test::kBeepSeconds, 0.003) << "beep " << i;
            if (i > first) {
                EXPECT_NEAR(beeps[i].onset - beeps[i - 1].onset, 0.5, 0.002) << "beep " << i;
            }
        }
    }
    double ShownAt(long frame) {
        std::lock_guard lock(shown().mutex);
        double at = -1;
        for (const auto& [f, t] : shown().frames)
            if (f == frame) at = t;
        return at;
    }
    long Position() {
        EXPECT_EQ(Send("status v position wait"), 0u);
        return std::atol(reply);
    }

    QWidget host;
    QWidget* panel = nullptr;
    HWND hostHandle = 0;
    HWND panelHandle = 0;
    char reply[256] = {};
    std::vector<WPARAM> notices;
    std::function<void()> onNotice;
    std::unique_ptr<sound_test::Recorder> recorder;
    std::unique_ptr<Env> sink;
};

const char* const kCodecs[][2] = {
    {"pcm_s16le", ""},
    {"adpcm_ima_wav -ar 22050 -ac 1", ""},
    {"adpcm_ms -ar 22050 -ac 1", ""},
    {"libmp3lame -ar 44100 -q:a 5", ""},
    {"pcm_mulaw -ar 8000 -ac 1", ""},
    {"pcm_s16le", "ahead"},
    {"pcm_s16le", "first"},
};

TEST_F(SoundDeviceTest, EachCodecsBeepsAreHeardWithTheirPicturesAndThePlayEndsWithThem) {
    if (!Listen()) GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    for (const auto& [codec, layout] : kCodecs) {
        SCOPED_TRACE(std::string(codec) + " " + layout);
        ASSERT_EQ(Open(SoundAvi(codec, layout)), 0u);
        ASSERT_EQ(Send("status v length wait"), 0u);
        const long frames = std::atol(reply);  // ffmpeg may add a picture to end the sound
        ASSERT_GE(frames, sound_test::kFrames);
        notices.clear();
        const double start = sound_test::Monotonic();
        ASSERT_EQ(Send("play v from 0 notify"), 0u);
        Pump([&] { return !notices.empty(); });
        const double end = sound_test::Monotonic();
        Settle(250);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], MCI_NOTIFY_SUCCESSFUL);
        EXPECT_EQ(Position(), frames - 1);
        // The play lasts the pictures' time from the first one's painting (which waits for the
        // server to start the sound: a stock null sink may first play out what it rendered ahead).
        ASSERT_GT(ShownAt(0), start);
        EXPECT_NEAR(end - ShownAt(0), double(frames) / sound_test::kFps, 0.25);
        const auto beeps = Heard(start);
        ASSERT_EQ(beeps.size(), 4u);
        for (std::size_t i = 0; i < beeps.size(); ++i) {
            EXPECT_NEAR(beeps[i].frequency, 1000, 10) << "beep " << i;
            if (i) {
                EXPECT_NEAR(beeps[i].onset - beeps[i - 1].onset, 0.5, 0.003) << "beep " << i;
            }
            const double frame =
                ShownAt(long(std::lround(sound_test::kBeeps[i] * sound_test::kFps)));
            EXPECT_NEAR(beeps[i].onset - frame, 0, 0.04) << "beep " << i;
        }
        ASSERT_EQ(Send("close v wait"), 0u);
    }
}

TEST_F(SoundDeviceTest, APlayFromNStartsAtItsSampleAndStopsWithItsLastPicture) {
    if (!Listen()) GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    // Sample n of the file holds n mod 30000; frame 7 starts at 0.7 s, sample 33600, and
    // frame 11 ends at 1.2 s, before sample 57600.
    ASSERT_EQ(Open(SoundAvi("pcm_s16le", "ramp")), 0u);
    const double start = sound_test::Monotonic();
    ASSERT_EQ(Send("play v from 7 to 11 notify"), 0u);
    Pump([&] { return !notices.empty(); });
    Settle(250);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Position(), 11);
    double first = 0;
    const auto x = Samples(start, &first);
    std::size_t i = 0;
    while (i < x.size() && x[i] == 0) ++i;
    ASSERT_LT(i, x.size());
    const std::size_t begin = i;
    // PipeWire's path delays the sound by a fraction of a sample (its rate matching): a sample
    // there is within a step of the ramp's, and the sound's edges smear.
    const bool exact = sound_test::ServerKind() != "pipewire";
    long expected = 3600;
    for (; i < x.size() && x[i] != 0; ++i, expected = (expected + 1) % 30000)
        if (exact || (expected > 1 && expected < 29998)) {
            ASSERT_NEAR(std::lround(x[i] * 32768), expected, exact ? 0 : 2)
                << "sample " << i - begin;
        }
    // 0.5 s, no sample more (PipeWire: within a millisecond, measured 32 samples short).
    EXPECT_NEAR(double(i - begin), 24000, exact ? 0 : 48);
    // The picture of frame 7 came when its first sample was heard.
    EXPECT_NEAR(first + double(begin) / 48000, ShownAt(7), 0.04);
}

TEST_F(SoundDeviceTest, StopSeekAndCloseSilenceTheSoundAtOnce) {
    if (!Listen()) GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    for (const char* then : {"stop v wait", "seek v to 3 wait", "close v wait"}) {
        SCOPED_TRACE(then);
        if (!panel->findChild<mci::VideoWindow*>()) {
            ASSERT_EQ(Open(SoundAvi("pcm_s16le", "tone")), 0u);
        }
        ASSERT_EQ(Send("play v from 0"), 0u);
        Settle(600);
        const double at = sound_test::Monotonic();
        ASSERT_EQ(Send(then), 0u);
        Settle(500);
        double first = 0;
        const auto x = Samples(at - 0.2, &first);
        double lastSound = -1;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > 0.05f) lastSound = first + double(i) / 48000;
        EXPECT_GT(lastSound, at - 0.1);  // it was playing
        EXPECT_LT(lastSound, at + 0.03);
    }
}

TEST_F(SoundDeviceTest, ALoopPlaysTheSoundAgainFromTheStart) {
    if (!Listen()) GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    ASSERT_EQ(Open(SoundAvi("pcm_s16le")), 0u);
    // As the video window does with Display-Loop: at the end, back to 0 and play again.
    int plays = 1;
    onNotice = [&] {
        if (plays++ < 2) {
            Send("seek v to 0 wait");
            Send("play v from 0 notify");
        }
    };
    const double start = sound_test::Monotonic();
    ASSERT_EQ(Send("play v from 0 notify"), 0u);
    Pump([&] { return notices.size() >= 2; }, 10000);
    Settle(250);
    ASSERT_EQ(notices.size(), 2u);
    const auto beeps = Heard(start);
    ASSERT_EQ(beeps.size(), 8u);
    // The second play's beeps are the first's, a play's length and a moment later.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GT(beeps[i + 4].onset - beeps[i].onset, 2.0);
        EXPECT_LT(beeps[i + 4].onset - beeps[i].onset, 2.2);
    }
}

// As a user hears it, through `parecord` as it comes, on a sink as it comes: a play cut short by
// closing, the file opened again and played in a loop of three passes: every beep of every
// pass, whole and in time.
TEST_F(SoundDeviceTest, AfterCloseAndReopenALoopPlaysEveryBeepOfEveryPass) {
    if (!Listen(sound_test::Recorder::Kind::AsAUser))
        GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    const std::string path = SoundAvi("pcm_s16le");
    ASSERT_EQ(Open(path), 0u);
    ASSERT_EQ(Send("play v from 0"), 0u);
    Pump([&] { return ShownAt(0) > 0; }, 4000);
    ASSERT_EQ(Send("close v wait"), 0u);  // before its first beep, as Cancel does
    ASSERT_EQ(Open(path), 0u);
    int plays = 1;
    onNotice = [&] {
        if (plays++ < 3) {
            Send("seek v to 0 wait");
            Send("play v from 0 notify");
        }
    };
    ASSERT_EQ(Send("play v from 0 notify"), 0u);
    Pump([&] { return notices.size() >= 3; }, 15000);
    Settle(400);
    ASSERT_EQ(notices.size(), 3u);
    const auto beeps = HeardAsAUser();
    ASSERT_EQ(beeps.size(), 12u);
    for (std::size_t pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        ExpectAPlaysBeeps(beeps, 4 * pass);
        if (pass) {
            EXPECT_GT(beeps[4 * pass].onset - beeps[4 * pass - 4].onset, 2.0);
            EXPECT_LT(beeps[4 * pass].onset - beeps[4 * pass - 4].onset, 2.2);
        }
    }
}

// The first beep of a file's first play, at its first sample, is heard whole: 30 ms long and
// a second before the next (a start that loses the stream's first milliseconds shortens both).
TEST_F(SoundDeviceTest, TheFirstPlaysFirstBeepIsWholeAndOnTime) {
    if (!Listen(sound_test::Recorder::Kind::AsAUser))
        GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    const std::string path = fixtures::Dir() + "/sync3.avi";
    ASSERT_TRUE(sound_test::MakeSyncFile(path, 3, true));
    ASSERT_EQ(Open(path), 0u);
    ASSERT_EQ(Send("play v from 0 notify"), 0u);
    Pump([&] { return !notices.empty(); });
    Settle(400);
    ASSERT_EQ(notices.size(), 1u);
    const auto beeps = HeardAsAUser();
    for (const Beep& b : beeps) std::printf("beep at %.4f s, %.4f s long\n", b.onset, b.length);
    ASSERT_EQ(beeps.size(), 3u);
    for (std::size_t i = 0; i < beeps.size(); ++i) {
        EXPECT_NEAR(beeps[i].length, 0.03, 0.002) << "beep " << i;
        if (i) {
            EXPECT_NEAR(beeps[i].onset - beeps[i - 1].onset, 1.0, 0.002) << "beep " << i;
        }
    }
}

// Stop and seek as a user hears them: the tone ends within 30 ms of the command, counted from
// the first picture's painting, which the sound's start sets.
TEST_F(SoundDeviceTest, StopAndSeekSilenceTheSoundAsAUserHearsIt) {
    for (const char* then : {"stop v wait", "seek v to 3 wait"}) {
        SCOPED_TRACE(then);
        if (!Listen(sound_test::Recorder::Kind::AsAUser))
            GTEST_SKIP() << "no sound server (PULSE_SERVER)";
        ASSERT_EQ(Open(SoundAvi("pcm_s16le", "tone")), 0u);
        {
            std::lock_guard lock(shown().mutex);
            shown().frames.clear();
        }
        ASSERT_EQ(Send("play v from 0"), 0u);
        Pump([&] { return ShownAt(0) > 0; }, 4000);
        Settle(600);
        const double at = sound_test::Monotonic();
        ASSERT_EQ(Send(then), 0u);
        const double played = at - ShownAt(0);
        Settle(400);
        ASSERT_EQ(Send("close v wait"), 0u);
        Settle(100);
        double t0 = 0;
        const auto x = recorder->samples(&t0);
        std::size_t firstLoud = x.size(), lastLoud = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > 0.05f) firstLoud = std::min(firstLoud, i), lastLoud = i;
        ASSERT_LT(firstLoud, lastLoud);
        const double heard = double(lastLoud - firstLoud) / 48000;
        EXPECT_GT(heard, played - 0.05);
        // PipeWire 0.3.65 does not rewind: what its graph holds (a quantum, 21-43 ms here)
        // still plays after a cork and a flush.
        EXPECT_LT(heard, played + (sound_test::ServerKind() == "pipewire" ? 0.05 : 0.03));
    }
}

// The server killed in the middle of a play and started again: the device's next play is heard.
TEST_F(SoundDeviceTest, APlayAfterTheServerWasKilledAndRestartedIsHeard) {
    sound_test::PrivateServer server;
    ASSERT_TRUE(server.running());
    Env env("PULSE_SERVER", server.address());
    Env sinkEnv("PULSE_SINK", "test_sink");
    ASSERT_EQ(Open(SoundAvi("pcm_s16le")), 0u);
    ASSERT_EQ(Send("play v from 0 notify"), 0u);
    Settle(700);
    server.kill();
    Pump([&] { return !notices.empty(); });
    ASSERT_EQ(notices.size(), 1u);
    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(Listen(sound_test::Recorder::Kind::AsAUser));
    notices.clear();
    ASSERT_EQ(Send("play v from 0 notify"), 0u);
    Pump([&] { return !notices.empty(); });
    Settle(400);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], MCI_NOTIFY_SUCCESSFUL);
    const auto beeps = HeardAsAUser();
    ASSERT_EQ(beeps.size(), 4u);
    ExpectAPlaysBeeps(beeps, 0);
    Send("close v wait");
    recorder.reset();  // its sink goes with the server
}

TEST_F(SoundDeviceTest, VolumeAndAudioOffReachTheListener) {
    if (!Listen()) GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    ASSERT_EQ(Open(SoundAvi("pcm_s16le")), 0u);
    struct Case {
        const char* command;
        std::size_t beeps;
        float peak;
    };
    // The file's mono beeps of 0.5 reach each of the two channels at -3 dB.
    const float full = 0.5f * float(M_SQRT1_2);
    const Case cases[] = {
        {"setaudio v volume to 500", 4, full / 2},
        {"set v audio all off", 0, 0},
        {"set v audio all on", 4, full / 2},
        {"setaudio v volume to 1000", 4, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Send(c.command), 0u);
        notices.clear();
        const double start = sound_test::Monotonic();
        ASSERT_EQ(Send("play v from 0 notify"), 0u);
        Pump([&] { return !notices.empty(); });
        Settle(200);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], MCI_NOTIFY_SUCCESSFUL);
        const auto beeps = Heard(start);
        ASSERT_EQ(beeps.size(), c.beeps);
        for (const Beep& b : beeps) EXPECT_NEAR(b.peak, c.peak, 0.01f);
    }
}

// Without a server, or with one that dies or freezes, the pictures run their time.
TEST_F(SoundDeviceTest, APlayGoesOnSilentlyWithoutAServerOrWhenItDiesOrFreezes) {
    enum class What { None, Killed, FrozenBefore, FrozenDuring };
    for (What what : {What::None, What::Killed, What::FrozenBefore, What::FrozenDuring}) {
        SCOPED_TRACE(int(what));
        std::unique_ptr<sound_test::PrivateServer> server;
        std::unique_ptr<Env> env;
        if (what == What::None) {
            env = std::make_unique<Env>("PULSE_SERVER", "unix:" + fixtures::Dir() + "/no-server");
        } else {
            server = std::make_unique<sound_test::PrivateServer>();
            ASSERT_TRUE(server->running());
            env = std::make_unique<Env>("PULSE_SERVER", server->address());
        }
        Env sinkEnv("PULSE_SINK", "test_sink");
        ASSERT_EQ(Open(SoundAvi("pcm_s16le")), 0u);
        if (what == What::FrozenBefore) server->freeze(true);
        notices.clear();
        {
            std::lock_guard lock(shown().mutex);
            shown().frames.clear();
        }
        const double start = sound_test::Monotonic();
        ASSERT_EQ(Send("play v from 0 notify"), 0u);
        Settle(700);
        if (what == What::Killed) server->kill();
        if (what == What::FrozenDuring) server->freeze(true);
        Pump([&] { return !notices.empty(); });
        const double took = sound_test::Monotonic() - ShownAt(0);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], MCI_NOTIFY_SUCCESSFUL);
        EXPECT_EQ(Position(), sound_test::kFrames - 1);
        // Without a server or once it is gone the pictures run their time; a server that does
        // not answer is given 3 s (a frozen one before the play holds the first picture back).
        EXPECT_GT(took, 1.8);
        EXPECT_LT(took, what == What::FrozenDuring ? 5.6 : 2.4);
        // (A stock null sink may hold a new stream's start back 2 s: the freeze at 0.7 s may
        // come before the start.)
        EXPECT_LT(ShownAt(0) - start, what == What::None || what == What::Killed ? 2.5 : 3.5);
        {
            std::lock_guard lock(shown().mutex);
            EXPECT_GE(shown().frames.size(), std::size_t(sound_test::kFrames * 3 / 4));
        }
        ASSERT_EQ(Send("close v wait"), 0u);
        // The next play tries the server again: here a fresh device on a server that answers.
        if (server) server->freeze(false);
    }
}

// Loudness of 10 ms windows, one every `hop` samples.
std::vector<double> Envelope(const std::vector<float>& x, std::size_t hop = 480) {
    std::vector<double> e;
    for (std::size_t i = 0; i + 480 <= x.size(); i += hop) {
        double sum = 0;
        for (std::size_t j = i; j < i + 480; ++j) sum += double(x[j]) * x[j];
        e.push_back(std::sqrt(sum / 480));
    }
    return e;
}

// The left channel of FFmpeg's own decode of a file's first `seconds`, at 48 kHz stereo.
std::vector<float> FfmpegDecode(const std::string& path, double seconds) {
    const std::string out = fixtures::Dir() + "/decoded.f32";
    std::vector<float> x;
    if (!fixtures::Run("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -ac 2 -ar 48000 -t " +
                       std::to_string(seconds) + " -f f32le '" + out + "'"))
        return x;
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        float frame[2];
        while (std::fread(frame, sizeof frame, 1, f) == 1) x.push_back(frame[0]);
        std::fclose(f);
    }
    return x;
}

// Files other programs wrote (the shared corpus, when it is there), played by the device and
// recorded as a user does: each recording holds FFmpeg's own decode of the same stretch, whole
// and in time (at the best lag the loudness of 10 ms windows correlates >= 0.9, at a level
// within a factor of 2), and the developer log says nothing of the sound going wrong.
TEST_F(SoundDeviceTest, RealFilesSoundAsFfmpegDecodesThem) {
    const char* dir = getenv("VISTREL_REAL_AVI");
    const std::string folder = dir ? dir : std::string(VISTREL_SOURCE_DIR) + "/../shared/real-avi";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no folder " << folder;
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".avi") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    int matched = 0;
    for (const std::string& path : paths) {
        // 2 s of the file's sound, when FFmpeg hears something in them.
        constexpr double kStretch = 2.0;
        const auto ref = Envelope(FfmpegDecode(path, kStretch + 0.5));
        if (ref.size() < std::size_t(kStretch * 100) + 45 ||
            *std::max_element(ref.begin(), ref.end()) < 0.01)
            continue;
        SCOPED_TRACE(path);
        ASSERT_TRUE(Listen(sound_test::Recorder::Kind::AsAUser));  // before the device's stream
        if (Open(path) != 0) continue;  // pictures the device refuses are another matter
        ASSERT_EQ(Send("status v length wait"), 0u);
        if (std::atol(reply) <= 0) {
            Send("close v wait");
            continue;
        }
        soundLines().clear();
        notices.clear();
        {
            std::lock_guard lock(shown().mutex);
            shown().frames.clear();
        }
        ASSERT_EQ(Send("play v from 0 notify"), 0u);
        Pump([&] { return ShownAt(0) > 0; }, 4000);
        Pump([&] { return !notices.empty(); }, int(kStretch * 1000) + 700);
        Send("close v wait");
        Settle(400);
        // The sound reader refusing the file is its own matter (the reader's tests cover it);
        // anything else said about the sound is a fault.
        bool refused = false;
        for (const std::string& line : soundLines()) {
            const bool said =
                line.find("sound: ") != std::string::npos && line.find(" Hz ") != std::string::npos;
            refused = refused || line.find("the sound does not decode") != std::string::npos;
            EXPECT_TRUE(said || refused) << line;
        }
        if (refused) {
            std::printf("%s: the sound reader refuses it\n",
                        std::filesystem::path(path).filename().c_str());
            recorder.reset();
            continue;
        }
        double t0 = 0;
        // The recording's windows start every millisecond, so that the best lag is found to it.
        const auto recx = recorder->samples(&t0);
        const auto rec = Envelope(recx, 48);
        // 1.8 s of FFmpeg's decode from its first half second on: parecord may miss the first
        // milliseconds of a play that starts as soon as it records.
        const std::size_t n = std::size_t(kStretch * 100) - 20;
        double best = -1, level = 0;
        for (std::size_t from = 0; from < 50 && from + n <= ref.size(); ++from) {
            for (std::size_t lag = 0; lag + 10 * n <= rec.size(); ++lag) {
                double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double a = ref[from + i], b = rec[lag + 10 * i];
                    sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
                }
                const double cov = sab - sa * sb / double(n);
                const double var = (saa - sa * sa / double(n)) * (sbb - sb * sb / double(n));
                const double r = var > 0 ? cov / std::sqrt(var) : -1;
                if (r > best) best = r, level = sa > 0 ? sb / sa : 0;
            }
        }
        std::printf("%s: envelope correlation %.3f, level %.2f\n",
                    std::filesystem::path(path).filename().c_str(), best, level);
        EXPECT_GE(best, 0.9);
        EXPECT_GT(level, 0.5);
        EXPECT_LT(level, 2.0);
        ++matched;
        recorder.reset();
    }
    EXPECT_GT(matched, 0);
}

// Run in a window on an X server by the sound_sync_xvfb test, and offscreen with the others.
TEST(AvSync, EachBeepIsHeardWithin40msOfItsWhiteFrame) {
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server (PULSE_SERVER)";
    sound_test::Recorder recorder;
    ASSERT_TRUE(recorder.start()) << recorder.why();
    Env sink("PULSE_SINK", recorder.sink());
    const std::string path = fixtures::Dir() + "/sync.avi";
    ASSERT_TRUE(sound_test::MakeSyncFile(path, 6, true));
    const auto r = sound_test::MeasureSync(path, &recorder, 12);
    EXPECT_TRUE(r.ended);
    ASSERT_EQ(r.offsets.size(), 6u);
    for (std::size_t k = 0; k < r.offsets.size(); ++k) {
        EXPECT_NEAR(r.at[k], double(k), 1e-9);
        EXPECT_NEAR(r.offsets[k], 0, 0.04) << "beep " << k;
    }
}

TEST(SoundCommands, SetaudioVolumeAndAudioAllParse) {
    struct Case {
        const char* text;
        MCIERROR error;
        mci::Command::Item item;
        int volume;
        bool on;
    } cases[] = {
        {"setaudio v volume to 0", 0, mci::Command::Item::Volume, 0, false},
        {"SETAUDIO v Volume To 1000 wait", 0, mci::Command::Item::Volume, 1000, false},
        {"setaudio v volume to 1001", MCIERR_OUTOFRANGE, mci::Command::Item::None, 0, false},
        {"setaudio v volume to -1", MCIERR_OUTOFRANGE, mci::Command::Item::None, 0, false},
        {"setaudio v volume 5", MCIERR_UNRECOGNIZED_KEYWORD, mci::Command::Item::None, 0, false},
        {"setaudio v volume to", MCIERR_MISSING_PARAMETER, mci::Command::Item::None, 0, false},
        {"setaudio v", MCIERR_MISSING_PARAMETER, mci::Command::Item::None, 0, false},
        {"set v audio all off", 0, mci::Command::Item::Audio, 0, false},
        {"set v audio all on notify", 0, mci::Command::Item::Audio, 0, true},
        {"set v audio left off", MCIERR_UNRECOGNIZED_KEYWORD, mci::Command::Item::None, 0, false},
        {"set v audio all maybe", MCIERR_MISSING_PARAMETER, mci::Command::Item::None, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mci::Command command;
        const MCIERROR e = mci::Parse(c.text, &command);
        EXPECT_EQ(e, c.error);
        if (e) continue;
        EXPECT_EQ(command.item, c.item);
        EXPECT_EQ(command.device, "v");
        if (c.item == mci::Command::Item::Volume) {
            EXPECT_EQ(command.volume, c.volume);
        }
        if (c.item == mci::Command::Item::Audio) {
            EXPECT_EQ(command.on, c.on);
        }
    }
}

}  // namespace
