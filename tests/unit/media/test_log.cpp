// The developer log: quiet by default, a rule turns it on, and a damaged file then says why
// under the media category.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/Log.h"
#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/VideoReader.h"
#include "tests/unit/media/Fixtures.h"

namespace {

// Points at the live collector's lines, since a Qt message handler is a plain function without
// state; null when nothing is collecting.
QStringList* captured = nullptr;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    captured->append(QString::fromUtf8(context.category ? context.category : "") + ": " + message);
}

// Collects every message as "category: text" while it lives.
class Messages {
public:
    // The target is set before the handler is installed, because Capture uses the pointer without
    // a check.
    Messages() {
        captured = &lines;
        previous_ = qInstallMessageHandler(Capture);
    }
    ~Messages() { stop(); }
    // Tests call this before their assertions and the destructor calls it again; the null check
    // makes the second call do nothing. The old handler returns before the pointer is cleared, and
    // the lines stay readable.
    void stop() {
        if (!captured) return;
        qInstallMessageHandler(previous_);
        captured = nullptr;
    }
    QStringList lines;

private:
    QtMessageHandler previous_ = nullptr;
};

// A copy of an MJPEG file whose codec tags name no codec: the headers still read, FFmpeg then
// finds no decoder for the stream.
std::string UnknownCodecFile() {
    auto bytes = fixtures::ReadFile(fixtures::Avi("mjpeg"));
    // Replaces each match in the first 4096 bytes, not just the first one; the tags have equal
    // length, so sizes and offsets stay valid.
    for (std::size_t i = 0; i + 4 <= bytes.size() && i < 4096; ++i)
        if (std::memcmp(&bytes[i], "MJPG", 4) == 0) std::memcpy(&bytes[i], "QQQQ", 4);
    const std::string path = fixtures::Dir() + "/unknowncodec.avi";
    fixtures::WriteFile(path, bytes);
    return path;
}

TEST(DeveloperLog, ADamagedFileSaysWhyUnderTheMediaCategoryOnlyWhenTheRuleIsOn) {
    // Rules from this variable take precedence over setFilterRules, so the test could not control
    // what is logged.
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    const std::string damaged = UnknownCodecFile();
    Messages messages;
    const QStringList& lines = messages.lines;

    EXPECT_EQ(media::VideoReader::open(damaged, 0), nullptr);
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    QLoggingCategory::setFilterRules("vistrel.*=true");
    EXPECT_EQ(media::VideoReader::open(damaged, 0), nullptr);
    // Filter rules are global to the process, so they are cleared for the tests that follow.
    QLoggingCategory::setFilterRules("");
    messages.stop();

    ASSERT_FALSE(lines.isEmpty());
    // Under the media category or one of its own (vistrel.media.reader, ...).
    for (const QString& line : lines) EXPECT_TRUE(line.startsWith("vistrel.media")) << line.toStdString();
    EXPECT_TRUE(lines.join("\n").contains("codec", Qt::CaseInsensitive)) << lines.join("\n").toStdString();
}

// A file with one frame more than the reader takes: bare headers, then empty frame chunks.
std::string OverCapFile() {
    std::vector<std::uint8_t> b;
    // Appends an optional four-character tag and a little-endian 32-bit value: 56 becomes the
    // bytes 56, 0, 0, 0.
    const auto put = [&](const char* fcc, std::uint32_t v) {
        if (fcc) b.insert(b.end(), fcc, fcc + 4);
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    const auto fcc = [&](const char* f) { b.insert(b.end(), f, f + 4); };
    // The size is a placeholder, filled in once the whole file has been built.
    put("RIFF", 0);
    fcc("AVI ");
    // List sizes count the type tag and all that follows: 4 for "hdrl", 12 for the inner list's
    // header and type, then two chunks with 8-byte headers, 128 in all.
    put("LIST", 4 + 12 + 8 + 56 + 8 + 40);
    fcc("hdrl");
    put("LIST", 4 + 8 + 56 + 8 + 40);
    fcc("strl");
    put("strh", 56);
    fcc("vids");
    fcc("MJPG");
    // Twelve values of 4 bytes plus the two tags above fill the 56 bytes; scale 1 and rate 15 give
    // 15 frames a second.
    for (std::uint32_t v : {0u, 0u, 0u, 1u, 15u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) put(nullptr, v);
    put("strf", 40);
    // A 16 x 16 picture; 0x180001 packs one plane and 24 bits, and 0x47504a4d is "MJPG" in
    // little-endian order.
    for (std::uint32_t v : {40u, 16u, 16u, 0x180001u, 0x47504a4du, 0u, 0u, 0u, 0u, 0u}) put(nullptr, v);
    const std::uint32_t frames = std::uint32_t(media::kMaxChunks) + 1;
    // Each frame is a bare 8-byte chunk header with no payload, which keeps the file small for its
    // frame count.
    put("LIST", 4 + 8 * frames);
    fcc("movi");
    for (std::uint32_t i = 0; i < frames; ++i) put("00dc", 0);
    // The RIFF size leaves out its own tag and size field, 8 bytes together.
    const std::uint32_t riff = std::uint32_t(b.size() - 8);
    std::memcpy(&b[4], &riff, 4);
    const std::string path = fixtures::Dir() + "/overcap.avi";
    fixtures::WriteFile(path, b);
    return path;
}

TEST(DeveloperLog, AFileCutAtTheFrameCapSaysSoEvenWhenTheLogIsQuiet) {
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    const std::string path = OverCapFile();
    Messages messages;
    const QStringList& lines = messages.lines;
    media::AviLayout layout;
    const media::AviError error = media::ReadAviLayout(path, 0, &layout);
    messages.stop();
    // Deleted before the assertions, so a failing one cannot leave the file behind.
    std::remove(path.c_str());

    EXPECT_EQ(error, media::AviError::None);
    EXPECT_TRUE(layout.capped);
    EXPECT_EQ(layout.chunks.size(), media::kMaxChunks);
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].startsWith("vistrel.media") && lines[0].contains("only the first"))
        << lines[0].toStdString();
}

TEST(DeveloperLog, CategoriesAreOffUntilARuleTurnsThemOn) {
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    // The reference stays valid across rule changes, since Qt updates registered categories in
    // place.
    const QLoggingCategory& c = media::lcMedia();
    EXPECT_FALSE(c.isDebugEnabled() || c.isInfoEnabled() || c.isWarningEnabled());
    QLoggingCategory::setFilterRules("vistrel.*=true");
    EXPECT_TRUE(c.isDebugEnabled() && c.isInfoEnabled() && c.isWarningEnabled() && c.isCriticalEnabled());
    QLoggingCategory::setFilterRules("");
    EXPECT_FALSE(c.isWarningEnabled());
}

}  // namespace
