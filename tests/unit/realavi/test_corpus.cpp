// Real AVI files that other programs wrote (../shared/real-avi, with SOURCES.md), checked at
// every position of a short file and at spread positions of a long one: the playback device's
// picture and the stored frame against FFmpeg's own linear decode.

#include <cstdlib>
#include <fstream>

#include "tests/unit/realavi/Check.h"

namespace {

struct Entry {
    std::string name, kind;
};

const std::string kDir = VISTREL_REAL_AVI_DIR;

std::vector<Entry> List() {
    std::vector<Entry> out;
    std::ifstream in(kDir + "/list.tsv");
    std::string name, kind;
    while (in >> name >> kind) out.push_back({name, kind});
    return out;
}

class CorpusTest : public realavi::PlaybackTest {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDir + "/list.tsv"))
            GTEST_SKIP() << "no corpus of real AVI files at " << kDir;
        PlaybackTest::SetUp();
    }
};

TEST_F(CorpusTest, EveryPlayableFileShowsAndStoresFfmpegsPictureAtEveryPosition) {
    std::vector<Entry> playable;
    for (const Entry& e : List()) {
        if (e.kind != "lossless" && e.kind != "lossy") continue;
        if (std::getenv("REALAVI_ONLY") && e.name.find(std::getenv("REALAVI_ONLY")) != 0) continue;
        playable.push_back(e);
    }
    int files = 0;
    std::size_t positions = 0;
    // The next file's reference is made while this one plays.
    std::future<realavi::Reference> next;
    if (!playable.empty()) next = realavi::ReferenceFor(kDir + "/" + playable[0].name);
    for (std::size_t i = 0; i < playable.size(); ++i) {
        const Entry& e = playable[i];
        SCOPED_TRACE(e.name);
        std::future<realavi::Reference> made = std::move(next);
        if (i + 1 < playable.size())
            next = realavi::ReferenceFor(kDir + "/" + playable[i + 1].name);
        positions += CheckEveryPosition(kDir + "/" + e.name, e.kind == "lossless", &made);
        ++files;
    }
    std::printf(
        "[ corpus ] %d real files, %zu positions checked through the device and the "
        "stored frame\n",
        files, positions);
}

// Broken files, files that are not AVI and files without video open quietly or fail quietly:
// no crash, no hang, and nothing to store where no whole frame decodes. A damaged file that
// still holds frames ("survive") shows what it can and plays to its end.
TEST_F(CorpusTest, DamagedAndVideolessFilesFailQuietly) {
    int files = 0;
    for (const Entry& e : List()) {
        if (e.kind != "hostile" && e.kind != "novideo" && e.kind != "survive") continue;
        SCOPED_TRACE(e.name);
        const std::string path = kDir + "/" + e.name;
        QElapsedTimer clock;
        clock.start();
        const std::int64_t whole = std::int64_t(realavi::WalkChunks(path).sizes.size());
        {
            realavi::Opened o(path);
            if (e.kind != "survive") {
                EXPECT_EQ(o.frame(0), nullptr) << "a frame to store";
                if (e.kind == "hostile") {
                    if (o.length >= 0) {
                        EXPECT_EQ(o.length, whole) << "frames in a file that holds " << whole;
                    }
                } else {
                    EXPECT_EQ(o.frames, nullptr)
                        << "a get-frame object for a stream that is not video";
                }
            } else {
                EXPECT_EQ(o.length, whole);
                for (std::int64_t k : {std::int64_t(0), whole / 2, whole - 1}) o.frame(k);
            }
        }
        const MCIERROR opened = Send("open " + path + " alias v style child parent " +
                                     std::to_string(panelHandle) + " wait");
        if (e.kind == "novideo") {
            EXPECT_EQ(opened, MCIERR_INVALID_FILE);
        }
        if (opened == 0) {
            EXPECT_EQ(Send("status v length wait"), 0u);
            EXPECT_EQ(std::string(reply), std::to_string(whole));
            notices.clear();
            if (whole > 0) {
                EXPECT_EQ(Send("seek v to " + std::to_string(whole / 2) + " wait"), 0u);
                EXPECT_EQ(Send("play v from 0 notify"), 0u);
                Pump([&] { return !notices.empty(); }, 20000);
                EXPECT_EQ(notices.size(), 1u) << "the play ends with one notification";
            } else {
                // The only place in a file without frames is its end: a play from there
                // ends after a frame's time, showing nothing.
                EXPECT_EQ(Send("play v from 0 notify"), 0u);
                Pump([&] { return !notices.empty(); }, 2000);
                EXPECT_EQ(notices.size(), 1u) << "the play ends with one notification";
                EXPECT_TRUE(Shown() == 0) << "a picture from a file without frames";
            }
            EXPECT_EQ(Send("close v wait"), 0u);
        }
        EXPECT_LT(clock.elapsed(), 20000) << "as good as a hang";
        ++files;
    }
    std::printf("[ corpus ] %d damaged or video-less files opened and played quietly\n", files);
}

}  // namespace
