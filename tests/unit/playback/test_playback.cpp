// The playback controller against a recording command-string service, and the AVI stream
// access against recording AVI and device-context services.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeAvi.h"
#include "FakeMci.h"
#include "playback/VideoMci.h"

namespace {

using Commands = std::vector<std::string>;

// The size is the panel's 320 by 240, but the origin is 0 0 and not the panel's own 5, 5.
const std::string kPut = "put PlixaVideo window at 0 0 320 240 wait";
const std::string kSet = "set PlixaVideo seek exactly off wait";
const std::string kStatus = "status PlixaVideo position wait";

// Each test starts with both recording services emptied and the controller initialised and then
// pointed at a nested panel, a file name and a notify window. Tests read back the exact command
// strings or the AVI call log, so both text and order count.
class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorders are emptied before the controller is initialised, so neither commands nor
        // scripted answers from an earlier test carry over.
        fake::Mci().Reset();
        fake::Avi().Reset();
        VideoMciInitialize();
        form = std::make_unique<vcl::TForm>();
        frame = new vcl::TPanel(form.get());
        frame->SetBounds(10, 10, 330, 250);
        panel = new vcl::TPanel(frame);
        panel->SetBounds(5, 5, 320, 240);
        SetMciPanel(panel);
        SetMciFileName("VIDEO.AVI");
        SetMciNotifyWindow(0x4321);
    }
    void TearDown() override { VideoMciFinalize(); }

    // The handle is read at each call and written in unsigned decimal. The text holds only for the
    // fixture's panel and VIDEO.AVI; a test that changes either spells out its own command.
    std::string Open() const {
        return "open VIDEO.AVI alias PlixaVideo style child parent " +
               std::to_string(panel->Handle()) + " wait";
    }
    // Answers `code` to every command that starts with `prefix`, success to the rest.
    static void Reject(const std::string& prefix, MCIERROR code = MCIERR_HARDWARE) {
        // Searching backwards from position 0 makes this a starts-with test: "seek" matches "seek
        // PlixaVideo to 1 wait" but not "set PlixaVideo ...". Prefix and code are captured by
        // value because the stored answer outlives this call.
        fake::Mci().answer = [prefix, code](const std::string& command) {
            return command.rfind(prefix, 0) == 0 ? fake::MciAnswer{code, ""} : fake::MciAnswer{};
        };
    }
    static Commands Sent() { return fake::Mci().Commands(); }

    std::unique_ptr<vcl::TForm> form;
    vcl::TPanel* frame = nullptr;
    vcl::TPanel* panel = nullptr;
};

TEST_F(Playback, OpenSendsOpenPutAndSetWithTheReplyAreaAndNotifyWindow) {
    MciOpen();
    EXPECT_EQ(Sent(), (Commands{Open(), kPut, kSet}));
    EXPECT_TRUE(MciOk());
    for (const auto& call : fake::Mci().calls) {
        EXPECT_EQ(call.replyLength, 255u);
        EXPECT_EQ(call.callback, 0x4321u);
        // The reply area must be blank before every command, so that text left by an earlier
        // answer cannot be taken for a new one.
        EXPECT_TRUE(call.replyWasEmpty);
    }
}

TEST_F(Playback, TheGatedCommandsWriteTheirNumbersSigned) {
    MciOpen();
    // Drops the three commands of the open, so the expected list starts at the first seek.
    fake::Mci().calls.clear();
    MciSeek(0);
    MciSeek(-1);
    MciPlayFrom(2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating it
    // directly would give a wider type.
    MciPlayFrom(-2147483647 - 1);
    MciStop();
    MciClose();
    EXPECT_EQ(Sent(), (Commands{"seek PlixaVideo to 0 wait", "seek PlixaVideo to -1 wait",
                                "play PlixaVideo from 2147483647 notify",
                                "play PlixaVideo from -2147483648 notify", "stop PlixaVideo wait",
                                "close PlixaVideo wait"}));
    EXPECT_TRUE(MciOk());  // a close that succeeds keeps the flag
}

TEST_F(Playback, BeforeTheFirstOpenTheGatedCommandsSendNothing) {
    // Initialisation leaves the flag false, and the four calls below must stop at it without
    // reaching the service.
    EXPECT_FALSE(MciOk());
    MciClose();
    MciStop();
    MciSeek(3);
    MciPlayFrom(3);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Playback, ARejectedCommandSilencesTheGatedOnesUntilTheNextOpen) {
    // `openSends` holds the first words of the commands that go out up to and including the
    // refused one. For "seek" the open succeeds in full, and the refusal comes later.
    struct Case {
        const char* rejected;
        Commands openSends;
    };
    const std::vector<Case> cases = {
        {"open", {"open"}},
        {"put", {"open", "put"}},
        {"set", {"open", "put", "set"}},
        {"seek", {"open", "put", "set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rejected);
        // Initialisation also puts back the default name and drops the panel, so both are set
        // again; otherwise the open would name another file and send no put.
        VideoMciInitialize();
        SetMciPanel(panel);
        SetMciFileName("VIDEO.AVI");
        fake::Mci().Reset();
        Reject(c.rejected);
        MciOpen();
        Commands expected;
        for (const auto& word : c.openSends)
            expected.push_back(word == "open" ? Open() : word == "put" ? kPut : kSet);
        // True only in the "seek" case: this seek passes the gate, is sent and refused, and so
        // belongs in the expected list. In the other cases the open has already cleared the flag.
        if (MciOk()) {
            MciSeek(99999);
            expected.push_back("seek PlixaVideo to 99999 wait");
        }
        EXPECT_FALSE(MciOk());
        // None of these four may add to `expected`, whichever command was refused.
        MciSeek(1);
        MciPlayFrom(1);
        MciStop();
        MciClose();
        EXPECT_EQ(Sent(), expected);

        // The next open starts afresh.
        fake::Mci().Reset();
        // The open is not gated by the flag: it goes out while the flag is false, and its success
        // sets the flag again.
        MciOpen();
        EXPECT_EQ(Sent(), (Commands{Open(), kPut, kSet}));
        EXPECT_TRUE(MciOk());
    }
}

TEST_F(Playback, CloseTwiceAndOpenWhileOpenGoToTheDevice) {
    // A device that knows whether the alias is open.
    bool open = false;
    // Captured by reference so that the alias state carries over from one command to the next.
    fake::Mci().answer = [&open](const std::string& command) {
        if (command.rfind("open ", 0) == 0) {
            if (open) return fake::MciAnswer{MCIERR_DUPLICATE_ALIAS, ""};
            open = true;
        } else if (command == "close PlixaVideo wait") {
            if (!open) return fake::MciAnswer{MCIERR_INVALID_DEVICE_NAME, ""};
            open = false;
        } else if (!open) {
            return fake::MciAnswer{MCIERR_INVALID_DEVICE_NAME, ""};
        }
        return fake::MciAnswer{};
    };
    MciOpen();
    MciClose();
    EXPECT_TRUE(MciOk());
    // The first close kept the flag, so this one is sent, fails on the closed alias and clears the
    // flag. The third close is then silent, which is why only two appear in the list.
    MciClose();
    EXPECT_FALSE(MciOk());
    MciClose();
    EXPECT_EQ(Sent(),
              (Commands{Open(), kPut, kSet, "close PlixaVideo wait", "close PlixaVideo wait"}));

    fake::Mci().calls.clear();
    MciOpen();
    MciOpen();  // the alias is still in use
    // The duplicate alias ends the second open before put and set, and the flag falls although the
    // first clip is still open; the stop and play below are therefore not sent.
    EXPECT_FALSE(MciOk());
    MciStop();
    MciPlayFrom(0);
    EXPECT_EQ(Sent(), (Commands{Open(), kPut, kSet, Open()}));
}

TEST_F(Playback, OpenNamesTheFileUnquotedAndTheParentUnsigned) {
    // A handle with the top bit set tells signed from unsigned output: 0x80000010 is 2147483664
    // unsigned but would print as -2147483632 signed. It must be set before the open asks the new
    // panel for its handle.
    win::SetNextHandle(0x80000010u);
    auto* late = new vcl::TPanel(frame);  // its handle is made by the open
    late->SetBounds(5, 5, 320, 240);
    SetMciPanel(late);
    SetMciFileName("My Clips/a b.avi");
    MciOpen();
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent()[0],
              "open My Clips/a b.avi alias PlixaVideo style child parent 2147483664 wait");
    EXPECT_EQ(late->Handle(), 0x80000010u);
}

TEST_F(Playback, OpenWithoutAPanelHasNoParentAndNoPlacement) {
    // Without a panel the parent is written as 0 and the put is left out, as there is no size to
    // take.
    SetMciPanel(nullptr);
    MciOpen();
    EXPECT_EQ(Sent(),
              (Commands{"open VIDEO.AVI alias PlixaVideo style child parent 0 wait", kSet}));
}

TEST_F(Playback, PositionIsAskedWhateverTheFlagAndReadAsAnInteger) {
    struct Case {
        MCIERROR code;
        const char* reply;
        std::int32_t position;
        bool okAfter;
    };
    // An empty reply counts as 0, and leading blanks and a sign are accepted. The last row pairs
    // an error with a readable "99" to show that the result is 0 and not the text.
    const Case cases[] = {
        {0, "", 0, true},
        {0, "1234", 1234, true},
        {0, "  42", 42, true},
        {0, "-7", -7, true},
        {0, "+5", 5, true},
        {MCIERR_INVALID_DEVICE_NAME, "99", 0, false},  // a failure's reply is not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        fake::Mci().Reset();
        // Opened while the service still answers success, so the flag is true beforehand and only
        // the status query can clear it.
        MciOpen();
        fake::Mci().calls.clear();
        fake::Mci().answer = [c](const std::string&) { return fake::MciAnswer{c.code, c.reply}; };
        EXPECT_EQ(MciGetPosition(), c.position);
        EXPECT_EQ(MciOk(), c.okAfter);
        EXPECT_EQ(Sent(), Commands{kStatus});
    }

    // With no device open the query still goes out, answers 0 and clears the flag.
    VideoMciInitialize();
    fake::Mci().Reset();
    Reject("status", MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(MciGetPosition(), 0);
    EXPECT_EQ(Sent(), Commands{kStatus});
    EXPECT_FALSE(MciOk());
}

TEST_F(Playback, APositionReplyThatIsNotANumberRaisesTheConversionError) {
    fake::Mci().answer = [](const std::string&) { return fake::MciAnswer{0, "abc"}; };
    try {
        MciGetPosition();
        // Reached only if nothing is thrown. An exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "no error raised";
    } catch (const vcl::EConvertError& error) {
        EXPECT_STREQ(error.what(), "'abc' is not a valid integer value");
    }
}

TEST_F(Playback, InitialisationGivesTheDefaults) {
    SetMciFileName("Other.avi");
    // A successful open sets the flag, so the check after initialisation shows that it is really
    // cleared.
    MciOpen();
    VideoMciInitialize();
    EXPECT_FALSE(MciOk());
    fake::Mci().Reset();
    MciOpen();
    // The default name differs from the fixture's in letter case, which shows that "VIDEO.AVI" was
    // not kept. The missing put and the zero callback show that the panel and the notify window
    // were dropped too.
    EXPECT_EQ(Sent(),
              (Commands{"open Video.avi alias PlixaVideo style child parent 0 wait", kSet}));
    EXPECT_EQ(fake::Mci().calls[0].callback, 0u);
}

// --- AVI stream access -----------------------------------------------------------------------

const Commands kCountOpen = {"AVIFileInit", "AVIFileOpenA VIDEO.AVI mode 0 no handler"};
const std::string kGetStream = "AVIFileGetStream file type 0 index 0";
const std::string kInfo = "AVIStreamInfo stream size 140";
// Release runs in reverse order of acquisition: stream, file, then the library.
const Commands kReleaseAll = {"AVIStreamRelease stream", "AVIFileRelease file", "AVIFileExit"};

// Appends the lists in argument order through a comma fold. A single command must be wrapped in
// Commands{...}, since a bare string would be walked as characters.
template <class... Parts>
Commands Join(const Parts&... parts) {
    Commands out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST_F(Playback, FrameCountGivesBackEverythingOnEveryPath) {
    struct Case {
        const char* name;
        fake::AviScript script;
        std::int32_t count;
        Commands log;
    };
    // Each script changes the defaults only where its case needs it; `empty` stays untouched and
    // stands for a video stream of length 0.
    fake::AviScript missing, noStream, noInfo, audio, empty, video, huge;
    missing.open = AVIERR_FILEOPEN;
    noStream.getStream = AVIERR_NODATA;
    noInfo.info = AVIERR_BADPARAM;
    audio.fccType = streamtypeAUDIO;
    // A non-zero length, so the -1 must come from the stream type and not from an empty stream.
    audio.length = 44100;
    video.length = 300;
    huge.length = 0x7FFFFFFF;
    // Once the stream is obtained the log is the same whether the info call fails, the stream is
    // audio or the count succeeds; only the returned count differs. Earlier failures release just
    // what was acquired by then.
    const Commands full = Join(kCountOpen, Commands{kGetStream, kInfo}, kReleaseAll);
    const Case cases[] = {
        {"missing file", missing, -1, Join(kCountOpen, Commands{"AVIFileExit"})},
        {"no stream", noStream, -1,
         Join(kCountOpen, Commands{kGetStream, "AVIFileRelease file", "AVIFileExit"})},
        {"info fails", noInfo, -1, full},
        {"first stream audio", audio, -1, full},
        {"length 0", empty, 0, full},
        {"video", video, 300, full},
        {"largest length", huge, 0x7FFFFFFF, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Avi().Reset();
        fake::Avi().script = c.script;
        EXPECT_EQ(AviFrameCount(), c.count);
        EXPECT_EQ(fake::Avi().log, c.log);
    }
    EXPECT_TRUE(Sent().empty());  // the count asks the playback device nothing
}

TEST_F(Playback, FrameToBitmapGivesBackEverythingOnEveryPath) {
    const std::string dc = std::to_string(panel->Handle());
    const Commands head = {"AVIFileInit", "AVIFileOpenA VIDEO.AVI mode 0 no handler"};
    const Commands decoderClose = {"AVIStreamGetFrameClose decoder"};
    struct Case {
        const char* name;
        // Applied on top of a valid frame, so each case breaks one step and the log shows how far
        // the call got. Lambdas without captures convert to this plain function pointer.
        void (*script)(fake::AviScript&);
        bool answer;
        Commands log;
    };
    const Case cases[] = {
        {"missing file", [](fake::AviScript& s) { s.open = AVIERR_FILEOPEN; }, false,
         Join(head, Commands{"AVIFileExit"})},
        {"no stream", [](fake::AviScript& s) { s.getStream = AVIERR_NODATA; }, false,
         Join(head, Commands{kGetStream, "AVIFileRelease file", "AVIFileExit"})},
        {"no decoder", [](fake::AviScript& s) { s.decoder = false; }, false,
         Join(head, Commands{kGetStream, "AVIStreamGetFrameOpen stream default"}, kReleaseAll)},
        {"no frame", [](fake::AviScript& s) { s.frame = false; }, false,
         Join(head,
              Commands{kGetStream, "AVIStreamGetFrameOpen stream default",
                       "AVIStreamGetFrame decoder 17"},
              decoderClose, kReleaseAll)},
        {"frame", [](fake::AviScript&) {}, true,
         Join(head,
              Commands{kGetStream, "AVIStreamGetFrameOpen stream default",
                       "AVIStreamGetFrame decoder 17", "GetDC " + dc, "CreateDIBitmap dc",
                       "ReleaseDC " + dc + " dc"},
              decoderClose, kReleaseAll)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Avi().Reset();
        fake::Avi().script.frameBytes = fake::PackedDib(4, 3, 24, 0);
        c.script(fake::Avi().script);
        fake::Mci().Reset();
        // The position reply reappears as the frame number in "AVIStreamGetFrame decoder 17".
        fake::Mci().answer = [](const std::string&) { return fake::MciAnswer{0, "17"}; };
        vcl::TBitmap bitmap;
        EXPECT_EQ(AviFrameToBitmap(&bitmap), c.answer);
        // Holds for the missing file too: the position is asked exactly once, whatever the AVI
        // calls do afterwards.
        EXPECT_EQ(Sent(), Commands{kStatus});
        EXPECT_EQ(fake::Avi().log, c.log);
        if (c.answer) {
            EXPECT_EQ(bitmap.Handle(), fake::Avi().image);
            EXPECT_EQ(bitmap.Width(), 4);
            EXPECT_EQ(bitmap.Height(), 3);
        } else {
            EXPECT_EQ(bitmap.Handle(), nullptr);
        }
    }
}

TEST_F(Playback, ThePixelsAreFoundBehindTheHeaderAndItsColourTable) {
    struct Case {
        const char* name;
        int bits;
        DWORD clrUsed;
        DWORD compression;
        long bitsOffset;
    };
    // The offset is the 40-byte header plus 4 bytes for each table entry or mask: 40 + 256 * 4 =
    // 1064 for a full 8-bit table, 40 + 16 * 4 = 104 when 16 entries are used or for 4-bit, and 40
    // + 3 * 4 = 52 for three colour masks.
    const Case cases[] = {
        {"24-bit", 24, 0, BI_RGB, 40},
        {"32-bit", 32, 0, BI_RGB, 40},
        {"8-bit, full table", 8, 0, BI_RGB, 1064},
        {"8-bit, 16 entries used", 8, 16, BI_RGB, 104},
        {"4-bit", 4, 0, BI_RGB, 104},
        {"16-bit masks", 16, 0, BI_BITFIELDS, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Avi().Reset();
        fake::Avi().script.frameBytes = fake::PackedDib(8, 2, c.bits, c.clrUsed, c.compression);
        vcl::TBitmap bitmap;
        EXPECT_TRUE(AviFrameToBitmap(&bitmap));
        const fake::CreateDIBitmapCall& call = fake::Avi().created;
        // Header and info must both point at the start of the packed frame; only the pixel pointer
        // moves past the table.
        EXPECT_EQ(call.headerOffset, 0);
        EXPECT_EQ(call.infoOffset, 0);
        EXPECT_EQ(call.bitsOffset, c.bitsOffset);
        EXPECT_EQ(call.init, CBM_INIT);
        EXPECT_EQ(call.usage, DIB_RGB_COLORS);
        EXPECT_NE(call.dc, nullptr);
    }
}

TEST_F(Playback, AFrameWhoseTableCannotBeSizedMakesNoImageButGivesEverythingBack) {
    fake::Avi().script.frameBytes = fake::PackedDib(8, 2, 24, 0);
    // The frame is built as valid 24-bit and then patched in place to a depth that has no table
    // size, so everything up to the device context still works and only CreateDIBitmap is missing
    // from the log.
    reinterpret_cast<BITMAPINFOHEADER*>(fake::Avi().script.frameBytes.data())->biBitCount = 7;
    vcl::TBitmap bitmap;
    EXPECT_TRUE(AviFrameToBitmap(&bitmap));  // a frame was obtained
    const std::string dc = std::to_string(panel->Handle());
    EXPECT_EQ(fake::Avi().log,
              Join(kCountOpen,
                   Commands{kGetStream, "AVIStreamGetFrameOpen stream default",
                            "AVIStreamGetFrame decoder 0", "GetDC " + dc, "ReleaseDC " + dc + " dc",
                            "AVIStreamGetFrameClose decoder"},
                   kReleaseAll));
    // The bitmap keeps the blank picture of the frame's size.
    EXPECT_EQ(bitmap.Width(), 8);
    EXPECT_EQ(bitmap.Height(), 2);
}

TEST_F(Playback, FrameToBitmapWithNoDeviceDecodesFrameZeroAndClearsTheFlag) {
    // Opens successfully first, so the cleared flag below can only come from the refused status
    // query.
    MciOpen();
    Reject("status", MCIERR_INVALID_DEVICE_NAME);
    fake::Avi().script.frameBytes = fake::PackedDib(2, 2, 24, 0);
    vcl::TBitmap bitmap;
    EXPECT_TRUE(AviFrameToBitmap(&bitmap));
    EXPECT_FALSE(MciOk());
    // Entry 4 follows init, open, get stream and decoder open. The failed query gives position 0,
    // which is still decoded.
    EXPECT_EQ(fake::Avi().log.at(4), "AVIStreamGetFrame decoder 0");
}

TEST_F(Playback, FrameToBitmapRaisesTheConversionErrorBeforeOpeningAnything) {
    // Leading digits are not enough: "12x" is refused as a whole.
    fake::Mci().answer = [](const std::string&) { return fake::MciAnswer{0, "12x"}; };
    vcl::TBitmap bitmap;
    EXPECT_THROW(AviFrameToBitmap(&bitmap), vcl::EConvertError);
    // The position is read before AVIFileInit, so the exception leaves no file, stream or decoder
    // to release.
    EXPECT_TRUE(fake::Avi().log.empty());
}

TEST_F(Playback, FrameToBitmapWithoutAPanelUsesNoWindow) {
    SetMciPanel(nullptr);
    fake::Avi().script.frameBytes = fake::PackedDib(2, 2, 24, 0);
    vcl::TBitmap bitmap;
    EXPECT_TRUE(AviFrameToBitmap(&bitmap));
    EXPECT_EQ(fake::Avi().log.at(5), "GetDC 0");
    // Entry 6 is the CreateDIBitmap between the two. The context must be released against the same
    // window, 0, that it was obtained for.
    EXPECT_EQ(fake::Avi().log.at(7), "ReleaseDC 0 dc");
}

}  // namespace
