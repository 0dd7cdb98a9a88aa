// The command line as a script uses it: the real binary, started with no display. Its frames
// are the bytes the video window's "Store single image" writes at the same slider position,
// its count is the slider's range, and every failure is a message, a status and no file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "capture/VideoCap.h"
#include "cli/Cli.h"
#include "cli/Help.h"
#include "platform/vfw/Barcode.h"
#include "playback/VideoMci.h"
#include "tests/unit/WindowFolder.h"
#include "tests/unit/cli/CliSupport.h"
#include "tests/unit/media/Fixtures.h"
#include "ui/WVideo.h"

namespace {

using clitest::Files;
using clitest::Result;
using clitest::Slurp;
using clitest::Vistrel;

// Emptied before use, so files left by an earlier run can't be taken for this run's output. The
// name is part of the path, so two tests with the same name would share a folder and delete each
// other's files.
std::string Folder(const std::string& name) {
    const std::string dir = fixtures::Dir() + "/cli-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The video window over the real services, in a folder of its own, as the user has it.
class WindowAndCommandLine : public windowtest::WindowFolder {
protected:
    WindowAndCommandLine() : WindowFolder("cli-") {}
    // `file` in place as Video.avi and "MCI Driver" chosen: the slider's frame count, or -1
    // when the window shows no slider.
    int Choose(const std::string& file) {
        window->CancelBtn->Click();
        std::filesystem::copy_file(file, dir + "/Video.avi",
                                   std::filesystem::copy_options::overwrite_existing);
        window->MciRBtn->SetChecked(false);
        window->MciRBtn->UserClick();
        // A file without frames leaves the slider as it was, disabled: the count tells.
        const int frames = AviFrameCount();
        if (frames <= 0) return -1;
        EXPECT_EQ(window->VideoTBar->Max() + 1, frames);
        return frames;
    }
    // "Store single image" at slider position k: the bytes of Image2.bmp (empty when none).
    std::string WindowStores(int k) {
        std::filesystem::remove(dir + "/Image2.bmp");
        window->VideoTBar->SetPosition(k);
        window->StoreVideoFrameBBtn->Click();
        return Slurp(dir + "/Image2.bmp");
    }
};

// Window and binary work on the same Video.avi that Choose puts in the folder, so a difference in
// bytes comes from how each reads or writes a frame. An ASSERT failing for one fixture ends the
// whole test, while an EXPECT lets the remaining fixtures run.
TEST_F(WindowAndCommandLine, FrameStoresTheBytesOfTheWindowsStoreButtonAndCountIsTheSlidersRange) {
    // Inter-frame codecs with B-frames (packed as DivX stored them too), a palette, an odd
    // width, a file cut short and one whose header says 0 frames.
    for (const char* name :
         {"mpeg4b", "packed", "h264", "pal8", "odd", "mjpeg", "truncatedb", "header0"}) {
        SCOPED_TRACE(name);
        const std::string source = fixtures::Avi(name);
        ASSERT_FALSE(source.empty());
        const int frames = Choose(source);
        ASSERT_GT(frames, 0);
        const Result count = Vistrel(dir, {"count", "video.AVI"});  // names ignore case
        EXPECT_EQ(count.status, 0) << count.err;
        EXPECT_EQ(count.out, std::to_string(frames) + "\n");
        // First, middle and last position: 60 frames give 0, 30 and 59.
        for (const int k : {0, frames / 2, frames - 1}) {
            SCOPED_TRACE(k);
            const std::string stored = WindowStores(k);
            // Without this check, two missing pictures would compare as equal, since Slurp returns
            // an empty string for both.
            ASSERT_FALSE(stored.empty());
            const Result one = Vistrel(dir, {"frame", "Video.avi", std::to_string(k), "cli.bmp"});
            EXPECT_EQ(one.status, 0) << one.err;
            EXPECT_TRUE(one.out.empty() && one.err.empty()) << one.out << one.err;
            // Comparing inside EXPECT_TRUE makes a mismatch print just "false"; EXPECT_EQ would
            // dump both bitmaps into the log.
            EXPECT_TRUE(Slurp(dir + "/cli.bmp") == stored);
            const Result piped = Vistrel(dir, {"frame", "Video.avi", std::to_string(k), "-"});
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_TRUE(piped.out == stored);
        }
        // Several positions in one pass, out of order and repeated, land on the same bytes.
        const int mid = frames / 2;
        // For 60 frames the list is "59,0,30,0". Frame 0 is asked for twice but has one file name,
        // so three files are looked up afterwards.
        const Result several =
            Vistrel(dir, {"frame", "Video.avi",
                          std::to_string(frames - 1) + ",0," + std::to_string(mid) + ",0", "out"});
        EXPECT_EQ(several.status, 0) << several.err;
        for (const int k : {0, mid, frames - 1}) {
            char file[32];
            // Files are named by frame number, padded to six digits: 30 gives
            // /out/frame-000030.bmp, 21 characters and a terminator. The buffer has room for a
            // ten-digit number too.
            std::snprintf(file, sizeof file, "/out/frame-%06d.bmp", k);
            EXPECT_TRUE(Slurp(dir + file) == WindowStores(k)) << file;
        }
        // The next fixture uses the same folder name, and files left here could hide that it
        // stored nothing.
        std::filesystem::remove_all(dir + "/out");
    }
}

TEST_F(WindowAndCommandLine, FramesOfTheRealFileCorpusAgreeWithTheWindowWhereverItStoresOne) {
    const std::string corpus = VISTREL_REAL_AVI;
    // The corpus is optional: a machine without the folder reports the test as skipped, but a
    // folder with no matching file fails it further down.
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::vector<std::string> files;
    // The extension is compared exactly, so a file ending in .AVI is left out.
    for (const auto& e : std::filesystem::directory_iterator(corpus))
        if (e.path().extension() == ".avi") files.push_back(e.path().string());
    // Directory order is unspecified; sorting makes runs and their logs repeatable.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    int compared = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const int frames = Choose(file);
        const Result count = Vistrel(dir, {"count", "Video.avi"});
        // Broken files may be refused with 1, but a usage error (2) or the status left by a crash
        // ends the test here.
        ASSERT_TRUE(count.status == 0 || count.status == 1) << count.status << count.err;
        if (frames < 0) {
            // No slider: the command line says why or counts what the first video stream has.
            EXPECT_TRUE(count.status == 1 ? !count.err.empty() : count.err.empty()) << count.err;
            continue;
        }
        EXPECT_EQ(count.out, std::to_string(frames) + "\n");
        for (const int k : {0, frames / 2, frames - 1}) {
            SCOPED_TRACE(k);
            const std::string stored = WindowStores(k);
            // Both outcomes below depend on this: a picture left from the previous position would
            // break the check that no file exists, or stand in for one that wasn't written.
            std::filesystem::remove(dir + "/cli.bmp");
            // If the command hangs, timeout ends it and exits with 124, which then fails the
            // status checks instead of blocking the test run.
            const Result one =
                Vistrel(dir, {"frame", "Video.avi", std::to_string(k), "cli.bmp"}, "timeout 120");
            if (stored.empty()) {
                // No picture there for the window: none from the command line either.
                EXPECT_EQ(one.status, 1);
                EXPECT_NE(one.err.find("no picture"), std::string::npos) << one.err;
                EXPECT_FALSE(std::filesystem::exists(dir + "/cli.bmp"));
                continue;
            }
            EXPECT_EQ(one.status, 0) << one.err;
            EXPECT_TRUE(Slurp(dir + "/cli.bmp") == stored);
            // Counts the positions where the window had a picture to compare; files without a
            // slider and positions without a picture don't reach this line.
            ++compared;
        }
    }
    std::printf("[ corpus ] %zu files, %d positions compared byte for byte\n", files.size(),
                compared);
    // Guards against passing with almost nothing compared. A file adds at most three positions, so
    // ten files reach 30 and at least eleven are needed.
    EXPECT_GT(compared, 30);
}

// For tests that need no window: the test process keeps its own working directory, and the binary
// is sent to the folder by the cd in Shell.
class CommandLine : public testing::Test {
protected:
    void SetUp() override {
        dir = Folder(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string dir;
};

TEST_F(CommandLine, EveryFailureSaysWhatAndWhyExitsWithItsStatusAndWritesNothing) {
    std::filesystem::copy_file(fixtures::Avi("mjpeg"), dir + "/Video.avi");  // 30 frames
    fixtures::WriteFile(dir + "/notavi.avi", std::vector<std::uint8_t>(4096, 'x'));
    fixtures::WriteFile(dir + "/Keep.avi", std::vector<std::uint8_t>(100, 'k'));
    std::filesystem::create_directories(dir + "/folder.bmp");
    ASSERT_EQ(::mkfifo((dir + "/pipe.avi").c_str(), 0600), 0);
    const auto before = Files(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // in the message on standard error
    };
    const Case cases[] = {
        // The work fails: 1, and the message names the file or camera.
        {{"frame", "missing.avi", "0"}, 1, "missing.avi: No such file or directory"},
        {{"frame", "Video.avi", "30"}, 1, "frame 30 is beyond the last frame (30 frames: 0-29)"},
        {{"frame", "Video.avi", "3,40"}, 1, "frame 40 is beyond the last frame"},
        {{"frame", "notavi.avi", "0"}, 1, "notavi.avi: not an AVI file"},
        // Each with the reason of the call that failed: a folder that does not exist, one
        // that not even root may write (/sys), a folder as the output, a full disk.
        {{"frame", "Video.avi", "0", "/proc/Image2.bmp"},
         1,
         "Cannot create file /proc/Image2.bmp (No such file or directory)"},
        {{"frame", "Video.avi", "0", "/sys/Image2.bmp"},
         1,
         "Cannot create file /sys/Image2.bmp (Permission denied)"},
        {{"frame", "Video.avi", "0", "folder.bmp"},
         1,
         "Cannot create file folder.bmp (Is a directory)"},
        {{"frame", "Video.avi", "0", "/dev/full"},
         1,
         "Cannot write file /dev/full (No space left on device)"},
        {{"frame", "Video.avi", "0-2", "/proc/frames"},
         1,
         "cannot make folder /proc/frames (No such file or directory)"},
        {{"frame", "Video.avi", "0-2", "/sys/frames"},
         1,
         "cannot make folder /sys/frames (Operation not permitted)"},
        {{"frame", "Video.avi", "0-2", "Keep.avi"}, 1, "Keep.avi is not a folder"},
        // A negative frame is a frame out of range, not an option.
        {{"frame", "Video.avi", "-3"},
         1,
         "Video.avi: frame -3 is before the first frame (30 frames: 0-29)"},
        {{"frame", "Video.avi", "2,-1-4", "out"},
         1,
         "frame -1 is before the first frame (30 frames: 0-29)"},
        {{"frame", "Video.avi", "99999999999"},
         1,
         "frame 99999999999 is beyond the last frame (30 frames: 0-29)"},
        {{"count", "missing.avi"}, 1, "missing.avi: No such file or directory"},
        {{"info", "notavi.avi"}, 1, "notavi.avi: not an AVI file"},
        {{"capture", "--camera", "7", "new.avi"}, 1, "no camera 7"},
        {{"capture", "--camera", "/dev/video99", "new.avi"},
         1,
         "/dev/video99: cannot open (No such file or directory)"},
        {{"capture", "--camera", "test", "/proc/new.avi"},
         1,
         "cannot create /proc/new.avi (No such file or directory)"},
        {{"capture", "--camera", "test", "/sys/new.avi"},
         1,
         "cannot create /sys/new.avi (Permission denied)"},
        {{"capture", "--camera", "test", "folder.bmp"},
         1,
         "cannot create folder.bmp (Is a directory)"},
        // A capture is renamed over its target: never over a device or a pipe.
        {{"capture", "--camera", "test", "pipe.avi"},
         1,
         "cannot create pipe.avi (not a regular file)"},
        {{"still", "--camera", "9", "new.bmp"}, 1, "no camera 9"},
        {{"still", "--camera", "test", "/proc/new.bmp"},
         1,
         "/proc/new.bmp not written (No such file or directory)"},
        {{"still", "--camera", "test", "/sys/new.bmp"},
         1,
         "/sys/new.bmp not written (Permission denied)"},
        {{"still", "--camera", "test", "folder.bmp"}, 1, "folder.bmp not written (Is a directory)"},
        {{"still", "--camera", "test", "/dev/full"},
         1,
         "/dev/full not written (No space left on device)"},
        // Usage errors: 2, and nothing starts.
        {{"play", "Video.avi"}, 2, "unknown command play"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"frame", "Video.avi"}, 2, "no position K given"},
        {{"frame", "Video.avi", "--3"}, 2, "unknown option --3"},
        {{"capture", "-3"}, 2, "unknown option -3"},  // only frame takes numbers
        {{"frame", "Video.avi", "5-2"}, 2, "K must be a frame number"},
        {{"frame", "Video.avi", "x"}, 2, "K must be a frame number"},
        {{"frame", "Video.avi", "1,2", "-"}, 2, "several frames cannot go to standard output"},
        {{"frame", "Video.avi", "1", "--all", "d"}, 2, "--all takes the FILE alone"},
        {{"info", "Video.avi", "--jsn"}, 2, "unknown option --jsn"},
        {{"count"}, 2, "no FILE given"},
        {{"capture", "--seconds", "0"}, 2, "--seconds takes 1 to 30, not 0"},
        {{"capture", "--seconds", "31"}, 2, "--seconds takes 1 to 30, not 31"},
        {{"capture", "--seconds"}, 2, "option --seconds needs a value"},
        {{"capture", "--camera", "webcam"}, 2, "--camera takes a number, a device path or test"},
        {{"capture", "--camera", "12"}, 2, "camera numbers run from 0 to 9"},
        {{"cameras", "extra"}, 2, "takes no arguments"},
        {{"-platform"}, 2, "option -platform needs a value"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result r = Vistrel(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("vistrel", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        }
        EXPECT_EQ(Files(dir), before);
        EXPECT_EQ(Slurp(dir + "/Keep.avi"), std::string(100, 'k'));
    }
}

// A read-only folder and a full disk, each a small tmpfs mounted in a mount namespace of the
// command's own (so it goes when the command ends): root cannot write a read-only mount. What
// the mount holds afterwards is listed inside the namespace.
TEST_F(CommandLine, AReadOnlyFolderOrAFullDiskIsNamedWithItsReasonAndKeepsWhatItHeld) {
    std::filesystem::copy_file(fixtures::Avi("mjpeg"), dir + "/Video.avi");  // 57,654-byte BMPs
    std::filesystem::create_directories(dir + "/m");
    const auto inMount = [&](const std::string& options, const std::string& script) {
        return clitest::Shell(dir, "unshare --mount --propagation private sh -c " +
                                       clitest::Quote("mount -t tmpfs -o " + options +
                                                      " tmpfs m || exit 99; " + script));
    };
    if (inMount("size=64k", "true").status != 0)
        GTEST_SKIP() << "no mount namespace with tmpfs here";
    struct Case {
        const char* options;  // of the tmpfs at m
        const char* before;   // what is put there first (on the writable ones)
        const char* command;  // run in the test's folder, $V the binary
        int status;
        const char* says;
        const char* left;  // "name size" of each file in m afterwards
    };
    const Case cases[] = {
        // Read-only: nothing can be made there.
        {"ro", "", "$V frame Video.avi 3 m/Image2.bmp", 1,
         "vistrel frame: Cannot create file m/Image2.bmp (Read-only file system)\n", ""},
        {"ro", "", "cd m && $V frame ../Video.avi 3", 1,
         "vistrel frame: Cannot create file Image2.bmp (Read-only file system)\n", ""},
        {"ro", "", "$V frame Video.avi 0-2 m/frames", 1,
         "vistrel frame: cannot make folder m/frames (Read-only file system)\n", ""},
        {"ro", "", "$V frame Video.avi 0-2 m", 1,
         "vistrel frame: cannot create files in m (Read-only file system)\n", ""},
        {"ro", "", "$V capture --seconds 1 --camera test m/new.avi", 1,
         "vistrel capture: cannot create m/new.avi (Read-only file system)\n", ""},
        {"ro", "", "cd m && $V capture --seconds 1 --camera test", 1,
         "vistrel capture: cannot create Video.avi (Read-only file system)\n", ""},
        {"ro", "", "$V still --camera test m/new.bmp", 1,
         "vistrel still: m/new.bmp not written (Read-only file system)\n", ""},
        // Full: one picture does not fit, the old one stays.
        {"size=48k", "echo old >m/Image2.bmp", "$V frame Video.avi 3 m/Image2.bmp", 1,
         "vistrel frame: Cannot write file m/Image2.bmp (No space left on device)\n",
         "Image2.bmp 4\n"},
        // Three pictures fit, the fourth does not: the folder it made goes, and an earlier
        // file in a folder that was there stays as it was.
        {"size=200k", "", "$V frame Video.avi 0-20 m/frames", 1,
         "vistrel frame: Cannot write file m/frames/frame-000003.bmp (No space left on device); "
         "nothing is stored\n",
         ""},
        {"size=200k", "echo old >m/frame-000001.bmp", "$V frame Video.avi 0-20 m", 1,
         "(No space left on device); nothing is stored\n", "frame-000001.bmp 4\n"},
        {"size=400k", "", "$V still --camera test m/Image1.bmp && $V still --camera test m/b.bmp",
         1, "vistrel still: m/b.bmp not written (No space left on device)\n",
         "Image1.bmp 230454\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string before = *c.before ? std::string(c.before) + "; " : "";
        const Result r = inMount(
            c.options, "V=" + clitest::Quote(VISTREL_BINARY) + "; " + before + "(" + c.command +
                           ") 2>err.txt; s=$?; find m -mindepth 1 -printf '%P %s\\n' | sort; "
                           "cat err.txt >&2; rm -f err.txt; exit $s");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, c.left);
    }
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"Video.avi", "m"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/m"));
}

TEST_F(CommandLine, AllStoresEveryFrameAndSaysNothingExtraWhenNotOnATerminal) {
    std::filesystem::copy_file(fixtures::Avi("mpeg4b"), dir + "/Video.avi");
    const Result r = Vistrel(dir, {"frame", "Video.avi", "--all", "every"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const auto files = Files(dir + "/every");
    // An ASSERT, because front() and back() on an empty list would be undefined. Zero padding
    // makes the sorted order of names the order of frames.
    ASSERT_EQ(files.size(), 60u);
    EXPECT_EQ(files.front(), "frame-000000.bmp");
    EXPECT_EQ(files.back(), "frame-000059.bmp");
    // The same bytes as the frame stored alone.
    const Result one = Vistrel(dir, {"frame", "Video.avi", "37", "-"});
    EXPECT_TRUE(one.out == Slurp(dir + "/every/frame-000037.bmp"));
    // On a terminal, one line updated in place, ending at the last frame.
    const Result tty = clitest::Shell(
        dir, "script -qec " +
                 clitest::Quote(clitest::Quote(VISTREL_BINARY) + " frame Video.avi --all again") +
                 " /dev/null");
    EXPECT_EQ(tty.status, 0) << tty.err;
    // The carriage return takes the cursor back to the start of the line, so each report
    // overwrites the one before. The counter runs one ahead of the file number: frame 0 is 1/60.
    EXPECT_NE(tty.out.find("\rframe-000000.bmp  1/60"), std::string::npos) << tty.out;
    // The escape sequence clears the rest of the line, and the terminal layer turns the final
    // newline into \r\n.
    EXPECT_NE(tty.out.find("\rframe-000059.bmp  60/60\033[K\r\n"), std::string::npos) << tty.out;
    // The first newline is also the last character, so the whole progress display took one line.
    EXPECT_EQ(tty.out.find('\n'), tty.out.size() - 1) << tty.out;
}

TEST_F(CommandLine, InfoDescribesTheStreamsTheSlidersCountAndWhatTheReaderDecided) {
    // Audio first: the slider has nothing to show, yet the video stream is described.
    std::filesystem::copy_file(fixtures::Avi("audiofirst"), dir + "/a.avi");
    std::filesystem::copy_file(fixtures::Avi("truncated"), dir + "/t.avi");
    const Result a = Vistrel(dir, {"info", "--json", "a.avi"});
    ASSERT_EQ(a.status, 0) << a.err;
    const QJsonObject ja = QJsonDocument::fromJson(QByteArray::fromStdString(a.out)).object();
    ASSERT_EQ(ja["streams"].toArray().size(), 2);
    EXPECT_EQ(ja["streams"][0]["type"].toString(), "audio");
    EXPECT_EQ(ja["streams"][0]["sampleRate"].toInt(), 8000);
    EXPECT_EQ(ja["streams"][1]["codec"].toString(), "MJPG");
    EXPECT_EQ(ja["streams"][1]["width"].toInt(), 160);
    EXPECT_EQ(ja["videoStream"].toInt(), 1);
    EXPECT_EQ(ja["frames"].toInt(), 15);
    EXPECT_TRUE(ja["slider"].isNull());
    EXPECT_DOUBLE_EQ(ja["durationSeconds"].toDouble(), 1.0);
    EXPECT_EQ(ja["keyFrames"].toArray().size(), 15);  // MJPEG: every frame

    // Sound alone: the streams are described as for any file, and the JSON says there is no
    // video stream rather than failing.
    ASSERT_TRUE(
        fixtures::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 "
                      "-t 1 -c:a pcm_s16le " +
                      dir + "/sound.avi"));
    const Result s = Vistrel(dir, {"info", "--json", "sound.avi"});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.err, "");
    QJsonParseError parsed{};
    const QJsonObject js =
        QJsonDocument::fromJson(QByteArray::fromStdString(s.out), &parsed).object();
    EXPECT_EQ(parsed.error, QJsonParseError::NoError) << s.out;
    ASSERT_EQ(js["streams"].toArray().size(), 1);
    EXPECT_EQ(js["streams"][0]["type"].toString(), "audio");
    EXPECT_EQ(js["streams"][0]["sampleRate"].toInt(), 8000);
    EXPECT_TRUE(js["videoStream"].isNull()) << s.out;
    EXPECT_EQ(js["frames"].toInt(-1), 0);
    EXPECT_TRUE(js["slider"].isNull());
    EXPECT_DOUBLE_EQ(js["durationSeconds"].toDouble(), 1.0);
    const Result st = Vistrel(dir, {"info", "sound.avi"});
    EXPECT_EQ(st.status, 0) << st.err;
    EXPECT_NE(
        st.out.find(
            "Stream 0: audio, PCM signed 16-bit little-endian (pcm_s16le, 0x0001), 1 channel, "
            "8000 Hz, 16 bits\n"
            "Frames: 0 (no slider: the file has no video stream)\n"),
        std::string::npos)
        << st.out;
    // What needs pictures still says there are none.
    const Result noFrame = Vistrel(dir, {"frame", "sound.avi", "0"});
    EXPECT_EQ(noFrame.status, 1);
    EXPECT_EQ(noFrame.err, "vistrel frame: sound.avi: no video stream\n");

    const Result t = Vistrel(dir, {"info", "--json", "t.avi"});
    ASSERT_EQ(t.status, 0) << t.err;
    const QJsonObject jt = QJsonDocument::fromJson(QByteArray::fromStdString(t.out)).object();
    const Result count = Vistrel(dir, {"count", "t.avi"});
    EXPECT_EQ(std::to_string(jt["frames"].toInt()) + "\n", count.out);
    EXPECT_LT(jt["frames"].toInt(), 30);
    EXPECT_EQ(jt["slider"]["max"].toInt(), jt["frames"].toInt() - 1);
    EXPECT_EQ(jt["reader"]["headerLength"].toInt(), 30);
    EXPECT_EQ(jt["reader"]["index"].toString(), "none");  // the cut took the index with it

    const Result text = Vistrel(dir, {"info", "t.avi"});
    EXPECT_NE(text.out.find("the header says 30 frames; the file holds " +
                            std::to_string(jt["frames"].toInt())),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Stream 0: video, MJPG, 160 x 120"), std::string::npos) << text.out;
}

TEST_F(CommandLine, CaptureWritesSecondsTimesFifteenFramesOfTheTestPatternInOrder) {
    const Result r =
        Vistrel(dir, {"capture", "--seconds", "2", "--camera", "test", "clip.avi"}, "timeout 60");
    ASSERT_EQ(r.status, 0) << r.err;
    // Not a terminal: the start and the final status, no progress lines.
    EXPECT_NE(r.out.find("Capture start: "), std::string::npos) << r.out;
    // 2 seconds at 15 frames a second make 30.
    EXPECT_NE(r.out.find("Capture done: 30 frames"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frames captured"), std::string::npos) << r.out;
    EXPECT_EQ(Vistrel(dir, {"count", "clip.avi"}).out, "30\n");
    // ffprobe agrees, and the frames are the camera's 0, 1, 2, ... by their bar codes.
    EXPECT_TRUE(
        fixtures::Run("test \"$(ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                      "stream=nb_read_packets -of csv=p=0 " +
                      dir + "/clip.avi)\" = 30"));
    // The two ends are enough along with the count: were a frame dropped or repeated on the way,
    // the last of the 30 would carry a number other than 29.
    for (const int k : {0, 29}) {
        const Result f = Vistrel(dir, {"frame", "clip.avi", std::to_string(k), "-"});
        ASSERT_EQ(f.status, 0) << f.err;
        const QImage image = QImage::fromData(QByteArray::fromStdString(f.out), "BMP");
        EXPECT_EQ(ReadFrameBarcode(image), k);
    }
}

TEST_F(CommandLine, CtrlCEndsACaptureEarlyWithAWholeFileSaysSoAndExits130) {
    const pid_t pid = clitest::Start(dir, {"capture", "--seconds", "30", "--camera", "test"});
    ASSERT_GT(pid, 0);
    // Once frames are in the file, Ctrl-C.
    ASSERT_TRUE(clitest::WaitFor(
        [&] { return Slurp(dir + "/out").find("Capture start") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(clitest::Wait(pid, 20), 130) << "the shell's status for Ctrl-C";
    const std::string out = Slurp(dir + "/out");
    EXPECT_EQ(out.find("Capture done"), std::string::npos) << out;
    const std::size_t said = out.find("Capture interrupted: ");
    ASSERT_NE(said, std::string::npos) << out << Slurp(dir + "/err");
    const int frames = std::atoi(out.c_str() + said + std::strlen("Capture interrupted: "));
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 450);
    // The file holds what the status says, whole to ffprobe too, and nothing is left beside it.
    EXPECT_EQ(Vistrel(dir, {"count", "Video.avi"}).out, std::to_string(frames) + "\n");
    EXPECT_TRUE(
        fixtures::Run("test \"$(ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                      "stream=nb_read_packets -of csv=p=0 " +
                      dir + "/Video.avi)\" = " + std::to_string(frames)));
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"Video.avi", "err", "out"}));
}

TEST_F(CommandLine, CtrlCDuringARangeTakesBackEveryFileItWroteAndExits130) {
    std::filesystem::copy_file(fixtures::Avi("vga"), dir + "/clip.avi");  // 150 large frames
    std::filesystem::create_directories(dir + "/old");
    fixtures::WriteFile(dir + "/old/frame-000001.bmp", std::vector<std::uint8_t>(4, 'o'));
    // Into a folder that holds an earlier file, and into one the run makes.
    for (const char* folder : {"old", "new"}) {
        SCOPED_TRACE(folder);
        const pid_t pid = clitest::Start(dir, {"frame", "clip.avi", "--all", folder});
        ASSERT_GT(pid, 0);
        // Once frames are written (into a hidden folder inside the output), Ctrl-C.
        const auto written = [&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(dir + "/" + folder, ec))
                if (e.is_directory() && !std::filesystem::is_empty(e.path())) return true;
            return false;
        };
        EXPECT_TRUE(clitest::WaitFor(written));
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        EXPECT_EQ(clitest::Wait(pid, 20), 130);
        EXPECT_NE(Slurp(dir + "/err").find("vistrel frame: interrupted; nothing is stored"),
                  std::string::npos)
            << Slurp(dir + "/err");
    }
    EXPECT_EQ(Files(dir + "/old"), std::vector<std::string>{"frame-000001.bmp"});
    EXPECT_EQ(Slurp(dir + "/old/frame-000001.bmp"), "oooo");
    EXPECT_FALSE(std::filesystem::exists(dir + "/new"));
}

TEST_F(CommandLine,
       ASecondCaptureOfTheSameFileIsRefusedAtOnceNamingTheHolderAndTheFirstStaysWhole) {
    const pid_t first = clitest::Start(
        dir, {"capture", "--seconds", "3", "--camera", "test", "lab.avi"}, "out1", "err1");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(clitest::WaitFor([&] { return std::filesystem::exists(dir + "/.lab.avi.lock"); }));
    // Names ignore case: LAB.AVI is the same file. Refused before it starts: no status of a
    // capture of its own (CameraCommands shows that no camera is even opened).
    const Result second =
        Vistrel(dir, {"capture", "--seconds", "1", "--camera", "test", "LAB.AVI"}, "timeout 60");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "vistrel capture: LAB.AVI is being captured by process " +
                              std::to_string(first) + "\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(clitest::Wait(first), 0) << Slurp(dir + "/err1");
    EXPECT_NE(Slurp(dir + "/out1").find("Capture done: 45 frames"), std::string::npos)
        << Slurp(dir + "/out1");
    EXPECT_EQ(Vistrel(dir, {"count", "lab.avi"}).out, "45\n");
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"err1", "lab.avi", "out1"}));

    // A capture killed outright gives the file back all the same (the kernel drops its lock);
    // the lock file it leaves is taken over by the next capture and removed at its end.
    const pid_t killed = clitest::Start(
        dir, {"capture", "--seconds", "30", "--camera", "test", "lab.avi"}, "out2", "err2");
    ASSERT_GT(killed, 0);
    ASSERT_TRUE(clitest::WaitFor(
        [&] { return Slurp(dir + "/out2").find("Capture start") != std::string::npos; }));
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_EQ(clitest::Wait(killed), 128 + SIGKILL);
    EXPECT_TRUE(std::filesystem::exists(dir + "/.lab.avi.lock"));
    const Result next =
        Vistrel(dir, {"capture", "--seconds", "1", "--camera", "test", "lab.avi"}, "timeout 60");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Vistrel(dir, {"count", "lab.avi"}).out, "15\n");
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"err1", "err2", "lab.avi", "out1", "out2"}));
}

TEST_F(CommandLine, StillAndCamerasUseTheTableCapDriverTries) {
    // No file name is given, so the picture has to land in the default Image1.bmp.
    const Result still = Vistrel(dir, {"still", "--camera", "test"});
    ASSERT_EQ(still.status, 0) << still.err;
    const QImage image(QString::fromStdString(dir + "/Image1.bmp"));
    EXPECT_EQ(image.size(), QSize(320, 240));
    // Which frame the still catches isn't fixed, so every number from 0 up is accepted.
    EXPECT_GE(ReadFrameBarcode(image), 0);

    const Result cameras = Vistrel(dir, {"cameras"});
    ASSERT_EQ(cameras.status, 0) << cameras.err;
    // The test pattern comes after every video node; it is the one chosen when none opens.
    EXPECT_NE(cameras.out.find("Vistrel test pattern"), std::string::npos) << cameras.out;
    EXPECT_NE(cameras.out.find("320 x 240"), std::string::npos) << cameras.out;
    // The first star, if there is one, has to be followed by a space; with no star both searches
    // return npos and the check passes as well.
    EXPECT_EQ(cameras.out.find('*'), cameras.out.find("* ")) << cameras.out;
}

TEST_F(CommandLine, HelpVersionAndTheManualPageComeFromOneText) {
    const Result help = Vistrel(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, cli::ProgramHelpText());
    for (const auto& c : cli::Commands()) {
        const Result r = Vistrel(dir, {c.name, "--help"});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, cli::CommandHelpText(c));
        EXPECT_NE(help.out.find(c.summary), std::string::npos);
        EXPECT_EQ(r.out.find(" \n"), std::string::npos) << "a line ends in a blank:\n" << r.out;
    }
    EXPECT_EQ(help.out.find(" \n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  130 Interrupted by Ctrl-C"), std::string::npos) << help.out;
    const Result version = Vistrel(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("vistrel ") + cli::Version() + "\n");
    // The manual page as man renders it holds every command's summary.
    const Result man = {std::system(("MANWIDTH=200 man -l " + std::string(VISTREL_MANPAGE) + " >" +
                                     dir + "/man.txt 2>&1")
                                        .c_str()),
                        Slurp(dir + "/man.txt"), ""};
    if (man.status != 0) GTEST_SKIP() << "man cannot render: " << man.out;
    for (const auto& c : cli::Commands())
        EXPECT_NE(man.out.find(c.summary), std::string::npos) << c.name;
}

TEST(CommandLineRoute, OnlyTheOptionsThatChooseTheDisplayStartTheWindows) {
    struct Case {
        std::vector<std::string> args;
        bool window;
    };
    const Case cases[] = {
        {{}, true},
        {{"-platform", "offscreen"}, true},
        {{"--platform", "offscreen", "-display", ":1"}, true},
        {{"--display", ":1"}, true},
        // Qt's other options change the program itself: its layout, its windows' places.
        {{"--platform", "offscreen", "-reverse"}, false},
        {{"-reverse"}, false},
        {{"-qwindowgeometry", "100x100+0+0"}, false},
        {{"-title", "x"}, false},
        {{"-style=fusion"}, false},
        {{"-platform=offscreen"}, false},  // Qt reads no value after "="
        {{"-platform"}, false},
        {{"frame"}, false},
        {{"Video.avi"}, false},
        {{"-platform", "offscreen", "count"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"vistrel"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        EXPECT_EQ(cli::WindowArguments(int(argv.size()), argv.data()), c.window) << args.size();
    }
}

// The binary itself: Qt's options that change the program are usage errors, said on standard
// error before any window exists (the run has no display at all, so a window program would
// have failed or hung instead).
TEST(CommandLineRoute, QtsOtherOptionsAreUsageErrorsAndStartNoWindow) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"-reverse"}, "unknown option -reverse"},
        {{"-qwindowgeometry", "320x200+0+0"}, "unknown option -qwindowgeometry"},
        {{"-platform", "offscreen", "-reverse"}, "unknown option -reverse"},
        {{"-platform", "offscreen", "-title", "x"}, "unknown option -title"},
        {{"-display", ":7", "count", "x.avi"}, "-display is for the window program, not for count"},
    };
    const std::string dir = fixtures::Dir() + "/qt-options";
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = Vistrel(dir, c.args, "timeout 20");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err, "vistrel: " + c.says + "\nTry 'vistrel --help'.\n");
    }
}

// What a script's info or count costs is mostly the libraries the process loads: those two load
// neither the window module nor Qt's GUI, the camera's or the sound server's libraries, which
// the subcommands over the program's services load when they run (as the dynamic loader says).
TEST(CommandLineRoute, InfoAndCountLoadNoneOfTheWindowsLibrariesTheOtherSubcommandsDo) {
    const std::string dir = fixtures::Dir() + "/libraries";
    std::filesystem::create_directories(dir);
    const std::string file = fixtures::Avi("mjpeg");
    const char* windows[] = {"vistrel-window.so", "libQt6Gui.so", "libQt6Widgets.so", "libv4l2.so",
                             "libpulse.so"};
    struct Case {
        std::vector<std::string> args;
        bool loadsWindows;
    } cases[] = {
        {{"count", file}, false},
        {{"info", file}, false},
        {{"--version"}, false},
        {{"cameras"}, true},
        {{"frame", file, "0", dir + "/f.bmp"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = Vistrel(dir, c.args, "timeout 60 env LD_DEBUG=files");
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.err.find("file=libavcodec.so"), std::string::npos) << "no loader report";
        for (const char* library : windows)
            EXPECT_EQ(r.err.find(std::string("file=") + library) != std::string::npos ||
                          r.err.find(std::string("/") + library) != std::string::npos,
                      c.loadsWindows)
                << library;
    }
}

// A binary whose module is missing (a broken install) still answers info and count; the others
// and the window program say what cannot be loaded and end with status 1, writing nothing.
TEST(CommandLineRoute, WithoutItsModuleTheBinarySaysSoAndInfoAndCountStillWork) {
    using clitest::Quote;
    using clitest::Shell;
    const std::string dir = fixtures::Dir() + "/no-module";
    std::filesystem::create_directories(dir + "/bin");
    const std::string binary = dir + "/bin/vistrel";
    std::filesystem::copy_file(VISTREL_BINARY, binary,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string file = fixtures::Avi("mjpeg");
    const Result count = Shell(dir, Quote(binary) + " count " + Quote(file));
    EXPECT_EQ(count.status, 0) << count.err;
    EXPECT_FALSE(count.out.empty());
    for (const std::string& args : {"frame " + Quote(file) + " 0 " + Quote(dir + "/f.bmp"),
                                    std::string("cameras"), std::string("-platform offscreen")}) {
        SCOPED_TRACE(args);
        const Result r = Shell(dir, "timeout 20 " + Quote(binary) + " " + args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("vistrel: cannot load the program's module: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("vistrel-window.so"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/f.bmp"));
}

}  // namespace

namespace {

TEST(CommandLineTerminal, ABmpIsNeverWrittenToATerminal) {
    std::string file = fixtures::Avi("mjpeg"), k = "0", dash = "-";
    std::string name = "vistrel", command = "frame";
    char* argv[] = {name.data(), command.data(), file.data(), k.data(), dash.data()};
    cli::Console console;
    console.out = std::tmpfile();
    console.err = std::tmpfile();
    console.outTerminal = true;
    EXPECT_EQ(cli::Run(5, argv, console, cli::ServiceCommand), cli::kUsage);
    EXPECT_EQ(std::ftell(console.out), 0L);
    EXPECT_GT(std::ftell(console.err), 0L);
    std::fclose(console.out);
    std::fclose(console.err);
}

}  // namespace
