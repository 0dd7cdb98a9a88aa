// The sound of every real file that has any, as the sound reader decodes it from its start and
// from the middle, against FFmpeg's own decode of the whole stream: sample for sample for PCM
// and ADPCM (at the stream's own rate, where no rate converter stands between), and for lossy
// codecs a normalised correlation of at least 0.95 at a lag within 1 ms of the codec's delay.
// No sound server is involved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/avi/AudioReader.h"
#include "platform/media/avi/AviSource.h"
#include "tests/unit/realavi/SoundCheck.h"

namespace {

const std::string kDir = VISTREL_REAL_AVI_DIR;

TEST(CorpusSound, EveryFileWithSoundPlaysFfmpegsSoundFromItsStartAndItsMiddle) {
    if (!std::filesystem::exists(kDir + "/list.tsv")) GTEST_SKIP() << "no corpus at " << kDir;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(kDir))
        if (e.path().extension() == ".avi") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    int withSound = 0, checked = 0;
    for (const std::string& name : names) {
        const std::string path = kDir + "/" + name;
        auto source = media::AviSource::open(path);
        if (!source || source->audioStream() < 0) continue;
        ++withSound;
        SCOPED_TRACE(name);
        checked += realavi::CheckSound(source, name) ? 1 : 0;
    }
    std::printf("[ sound ] %d real files with a sound stream, %d with sound FFmpeg decodes checked\n",
                withSound, checked);
    EXPECT_GT(withSound, 0);
}

}  // namespace
