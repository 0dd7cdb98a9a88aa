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
    int files = 0;
    std::size_t positions = 0;
    for (const Entry& e : List()) {
        if (e.kind != "lossless" && e.kind != "lossy") continue;
        if (std::getenv("REALAVI_ONLY") && e.name.find(std::getenv("REALAVI_ONLY")) != 0) continue;
        SCOPED_TRACE(e.name);
        positions += CheckEveryPosition(kDir + "/" + e.name, e.kind == "lossless");
        ++files;
    }
    std::printf("[ corpus ] %d real files, %zu positions checked through the device and the "
                "stored frame\n", files, positions);
}

}  // namespace
