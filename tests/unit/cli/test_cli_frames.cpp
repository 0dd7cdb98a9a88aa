// `info --frames` against the video window: at every position of files with empty and
// not-coded chunks, palette changes and B-frames, the picture it says the slider shows is the
// one the window's "Store single image" stores there.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/VideoCap.h"
#include "playback/VideoMci.h"
#include "tests/unit/WindowFolder.h"
#include "tests/unit/cli/CliSupport.h"
#include "tests/unit/media/Fixtures.h"
#include "tests/unit/media/MoviEdit.h"
#include "ui/WVideo.h"

namespace {

using clitest::Result;
using clitest::Slurp;
using clitest::Vistrel;
using fixtures::Chunk;

std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = fixtures::Dir() + "/frames-" + name + ".avi";
    fixtures::WriteFile(path, bytes);
    return path;
}

// MPEG-4 without B-frames with chunks that hold no picture: 1-byte drop frames after the key
// frame and at the end, two empty chunks and one the decoder rejects.
std::string NoPictures() {
    const auto bytes = fixtures::ReadFile(fixtures::Avi("mpeg4"));
    const Chunk drop{"00dc", {0x7F}}, empty{"00dc", {}},
        junk{"00dc", {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 1}};
    std::vector<Chunk> chunks;
    for (Chunk& k : fixtures::MoviChunks(bytes)) {
        chunks.push_back(std::move(k));
        if (chunks.size() == 1) chunks.insert(chunks.end(), {drop, drop});
        if (chunks.size() == 10) chunks.insert(chunks.end(), {empty, empty});
        if (chunks.size() == 17) chunks.push_back(junk);
    }
    chunks.push_back(drop);
    return Write("nopicture", fixtures::WithMovi(bytes, chunks, true));
}

// 8-bit video whose palette changes twice: before position 9 (all of it) and, after an empty
// chunk at 20, before position 21 (a part).
std::string Palettes() {
    const auto bytes = fixtures::ReadFile(fixtures::Avi("pal8"));
    std::vector<Chunk> chunks;
    for (Chunk& c : fixtures::MoviChunks(bytes)) {
        if (chunks.size() == 9)
            chunks.push_back(fixtures::PaletteChange(
                0, 256, [](int i) { return std::uint32_t(i * 0x010101) ^ 0xFF8000u; }));
        if (chunks.size() == 21) {
            chunks.push_back(Chunk{"00dc", {}});
            chunks.push_back(fixtures::PaletteChange(16, 64, [](int) { return 0x20C040u; }));
        }
        chunks.push_back(std::move(c));
    }
    return Write("palettes", fixtures::WithMovi(bytes, chunks, true));
}

class InfoFrames : public windowtest::WindowFolder {
protected:
    InfoFrames() : WindowFolder("cli-frames-") {}
    // `file` in place as Video.avi and "MCI Driver" chosen: the slider's frame count.
    int Choose(const std::string& file) {
        window->CancelBtn->Click();
        std::filesystem::copy_file(file, dir + "/Video.avi",
                                   std::filesystem::copy_options::overwrite_existing);
        window->MciRBtn->SetChecked(false);
        window->MciRBtn->UserClick();
        return window->VideoTBar->Max() + 1;
    }
    // "Store single image" at slider position k: the bytes of Image2.bmp (empty when none).
    std::string WindowStores(int k) {
        std::filesystem::remove(dir + "/Image2.bmp");
        window->VideoTBar->SetPosition(k);
        window->StoreVideoFrameBBtn->Click();
        return Slurp(dir + "/Image2.bmp");
    }
    // The positions `info --frames --json` lists for Video.avi; the text form says the same.
    QJsonArray Positions() {
        const Result json = Vistrel(dir, {"info", "--frames", "--json", "Video.avi"});
        EXPECT_EQ(json.status, 0) << json.err;
        QJsonParseError error{};
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json.out.substr(0, 300);
        const QJsonArray positions = o["positions"].toArray();
        EXPECT_EQ(o["frames"].toInt(), positions.size());
        const Result text = Vistrel(dir, {"info", "--frames", "Video.avi"});
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), positions.size() + 1);
        return positions;
    }
};

TEST_F(InfoFrames, EveryPositionShowsThePictureTheWindowStoresThere) {
    struct Case {
        std::string name, file;
        int empty, notCoded;  // -1: not counted
    };
    const Case cases[] = {
        {"empty and not-coded chunks", NoPictures(), 2, 4},
        {"palette changes", Palettes(), 1, 0},
        {"B-frames", fixtures::Avi("mpeg4b"), 0, 0},
        {"packed B-frames", fixtures::Avi("packed"), 0, -1},
        {"H.264", fixtures::Avi("h264"), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const int frames = Choose(c.file);
        const QJsonArray positions = Positions();
        ASSERT_EQ(positions.size(), frames);
        std::vector<std::string> stored(static_cast<std::size_t>(frames));
        for (int k = 0; k < frames; ++k) stored[std::size_t(k)] = WindowStores(k);
        int empty = 0, notCoded = 0;
        std::string previous;  // the last picture of a position's own
        for (int k = 0; k < frames; ++k) {
            SCOPED_TRACE(k);
            const QJsonObject p = positions[k].toObject();
            EXPECT_EQ(p["position"].toInt(), k);
            const QString content = p["content"].toString();
            EXPECT_EQ(content == "empty", p["size"].toInt() == 0);
            empty += content == "empty";
            notCoded += content == "not-coded";
            if (p["shows"].isNull()) {
                EXPECT_TRUE(stored[std::size_t(k)].empty()) << "the window stores a picture";
                continue;
            }
            const int shows = p["shows"].toInt();
            ASSERT_TRUE(shows >= 0 && shows < frames) << shows;
            EXPECT_EQ(content == "picture", shows == k) << content.toStdString();
            ASSERT_FALSE(stored[std::size_t(k)].empty());
            EXPECT_TRUE(stored[std::size_t(k)] == stored[std::size_t(shows)]) << "shows " << shows;
            if (content == "picture") {
                // The source moves in every frame: a picture of its own is a new one.
                EXPECT_FALSE(stored[std::size_t(k)] == previous);
                previous = stored[std::size_t(k)];
            }
        }
        EXPECT_EQ(empty, c.empty);
        if (c.notCoded >= 0) {
            EXPECT_EQ(notCoded, c.notCoded);
        }
    }
    // The palette in effect, and where it changes.
    Choose(Palettes());
    const QJsonArray positions = Positions();
    for (int k = 0; k < positions.size(); ++k) {
        const QJsonObject p = positions[k].toObject();
        EXPECT_EQ(p["palette"].toInt(), (k >= 9) + (k >= 21)) << k;
        EXPECT_EQ(p["paletteChange"].toBool(), k == 9 || k == 21) << k;
    }
}

// Key frames as the reader takes them: where a decode may start. An index that calls every
// frame of an inter-frame codec a key frame is checked against the pictures' own headers.
TEST_F(InfoFrames, KeyFramesAreTheReadersAfterItsChecksBesideWhatTheIndexSays) {
    Choose(fixtures::Avi("mpeg4b"));
    const QJsonArray honest = Positions();
    Choose(fixtures::Avi("allkeys"));
    const QJsonArray flagged = Positions();
    ASSERT_EQ(honest.size(), flagged.size());
    int keys = 0;
    for (int k = 0; k < honest.size(); ++k) {
        SCOPED_TRACE(k);
        const QJsonObject h = honest[k].toObject(), f = flagged[k].toObject();
        EXPECT_EQ(h["key"].toBool(), h["indexKey"].toBool());
        EXPECT_TRUE(f["indexKey"].toBool());
        EXPECT_EQ(f["key"].toBool(), h["key"].toBool());
        keys += h["key"].toBool();
    }
    EXPECT_GE(keys, 2);
    EXPECT_LT(keys, honest.size() / 2);
}

TEST_F(InfoFrames, AFileWithoutVideoMissingOrNotAnAviIsRefusedWithItsReason) {
    fixtures::WriteFile("notavi.avi", std::vector<std::uint8_t>(4096, 'x'));
    const Result bad = Vistrel(dir, {"info", "--frames", "notavi.avi"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("notavi.avi: not an AVI file"), std::string::npos) << bad.err;
    EXPECT_TRUE(bad.out.empty()) << bad.out;
    const Result missing = Vistrel(dir, {"info", "--frames", "--json", "missing.avi"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("missing.avi: No such file or directory"), std::string::npos);
    EXPECT_TRUE(missing.out.empty()) << missing.out;
    // Sound alone: no positions to tell of, as `count` and `frame` say.
    ASSERT_TRUE(
        fixtures::Run("ffmpeg -v error -y -f lavfi -i sine=sample_rate=8000 -t 1 -c:a "
                      "pcm_s16le " +
                      dir + "/sound.avi"));
    const Result sound = Vistrel(dir, {"info", "--frames", "sound.avi"});
    EXPECT_EQ(sound.status, 1);
    EXPECT_NE(sound.err.find("sound.avi: no video stream"), std::string::npos) << sound.err;
    EXPECT_TRUE(sound.out.empty()) << sound.out;
}

}  // namespace
