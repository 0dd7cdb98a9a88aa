// The developer log: quiet by default, a rule turns it on, and a damaged file then says why
// under the media category.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/media/avi/AviLayout.h"
#include "platform/media/avi/VideoReader.h"
#include "platform/media/picture/Log.h"
#include "tests/unit/media/Fixtures.h"

namespace {

// Shared between Capture and the live Messages object. Null means nothing is being collected, so
// only one Messages may collect at a time.
QStringList* captured = nullptr;
std::mutex capturing;  // FFmpeg's threads log too

// Qt calls this on the thread that logs, hence the lock around the append. It uses captured
// without a null check, so it may be installed only while captured is set.
void Capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    const std::lock_guard<std::mutex> hold(capturing);
    captured->append(QString::fromUtf8(context.category ? context.category : "") + ": " + message);
}

// Collects every message as "category: text" while it lives.
class Messages {
public:
    Messages() {
        // The list is set before the handler goes in, because a message can arrive as soon as
        // Capture is installed. stop() undoes the two steps in reverse order.
        captured = &lines;
        previous_ = qInstallMessageHandler(Capture);
    }
    ~Messages() { stop(); }
    void stop() {
        // Tests call stop() before their checks and the destructor calls it again. The null
        // pointer makes the second call do nothing, so the handler is restored once.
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
    // Only the first 4096 bytes are searched, enough to reach the header tags. Each tag is
    // replaced by one of equal length, so chunk sizes and offsets still hold.
    for (std::size_t i = 0; i + 4 <= bytes.size() && i < 4096; ++i)
        if (std::memcmp(&bytes[i], "MJPG", 4) == 0) std::memcpy(&bytes[i], "QQQQ", 4);
    const std::string path = fixtures::Dir() + "/unknowncodec.avi";
    fixtures::WriteFile(path, bytes);
    return path;
}

TEST(DeveloperLog, ADamagedFileSaysWhyUnderTheMediaCategoryOnlyWhenTheRuleIsOn) {
    // Rules from this variable take precedence over setFilterRules(), so an outside setting could
    // break both the quiet and the logged half.
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    const std::string damaged = UnknownCodecFile();
    Messages messages;
    const QStringList& lines = messages.lines;

    EXPECT_EQ(media::VideoReader::open(damaged, 0), nullptr);
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    QLoggingCategory::setFilterRules("vistrel.*=true");
    EXPECT_EQ(media::VideoReader::open(damaged, 0), nullptr);
    // Filter rules belong to the whole process, so they are cleared before later tests rely on the
    // quiet default.
    QLoggingCategory::setFilterRules("");
    messages.stop();

    ASSERT_FALSE(lines.isEmpty());
    // Under the media category or one of its own (vistrel.media.reader, ...).
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("vistrel.media")) << line.toStdString();
    EXPECT_TRUE(lines.join("\n").contains("codec", Qt::CaseInsensitive))
        << lines.join("\n").toStdString();
}

// An H.264 file with its middle chunks damaged: FFmpeg's decoder complains about nearly every
// one of them (the ffmpeg CLI prints "[h264 @ 0x...] ..." lines for it).
std::string DamagedH264File() {
    auto bytes = fixtures::ReadFile(fixtures::Avi("h264"));
    // XOR with a nonzero value changes every byte it visits, and the file keeps its length. For
    // 1000 bytes it touches offsets 400, 407 and so on to 799, leaving the start and the last
    // fifth intact.
    for (std::size_t i = bytes.size() * 2 / 5; i < bytes.size() * 4 / 5; i += 7) bytes[i] ^= 0x5A;
    const std::string path = fixtures::Dir() + "/damagedh264.avi";
    fixtures::WriteFile(path, bytes);
    return path;
}

// What the process writes to its standard error while `work` runs.
template <class F>
std::string StandardErrorOf(F work) {
    const std::string path = fixtures::Dir() + "/stderr.txt";
    // Text buffered earlier goes to the real standard error first, or it would land in the file
    // and count as output of work.
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || file < 0) return "cannot redirect standard error";
    // The swap is made on the descriptor, so it also catches C library code that writes to stderr
    // directly. Descriptor 2 then keeps the file open after file is closed.
    dup2(file, 2);
    close(file);
    work();
    // Flushed while descriptor 2 still points at the file, otherwise buffered output would miss
    // it.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const auto bytes = fixtures::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(DeveloperLog, FfmpegsOwnMessagesGoToTheMediaCategoryAndNeverToStandardError) {
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    const std::string damaged = DamagedH264File();
    // Reads forward, then backwards in steps of 7 so that the decoder must also seek. Frame
    // results are ignored, since damaged frames may not decode. A failed ASSERT leaves only this
    // lambda, not the test.
    const auto decodeAll = [&] {
        auto reader = media::VideoReader::open(damaged, 0);
        ASSERT_TRUE(reader);
        for (std::int64_t n = 0; n < reader->frameCount(); ++n) reader->frame(n);
        for (std::int64_t n = reader->frameCount() - 1; n >= 0; n -= 7) reader->frame(n);
    };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "log on" : "log off");
        Messages messages;
        if (on) QLoggingCategory::setFilterRules("vistrel.media=true");
        const std::string err = StandardErrorOf(decodeAll);
        QLoggingCategory::setFilterRules("");
        messages.stop();
        EXPECT_EQ(err.find(" @ 0x"), std::string::npos) << err.substr(0, 2000);
        const QString all = messages.lines.join("\n");
        if (!on) {
            EXPECT_TRUE(messages.lines.isEmpty()) << all.toStdString();
            continue;
        }
        // The decoder did speak, in whole lines with FFmpeg's own prefix, under our category.
        EXPECT_TRUE(all.contains("vistrel.media: ffmpeg: [h264 @ 0x")) << all.toStdString();
        for (const QString& line : messages.lines) {
            EXPECT_TRUE(line.startsWith("vistrel.media")) << line.toStdString();
            EXPECT_FALSE(line.endsWith("\n")) << line.toStdString();
        }
    }
}

// A file with one frame more than the reader takes: bare headers, then empty frame chunks.
std::string OverCapFile() {
    // put appends an optional tag and a 32-bit value, lowest byte first, so 0x47504a4d comes out
    // as the letters MJPG.
    std::vector<std::uint8_t> b;
    const auto put = [&](const char* fcc, std::uint32_t v) {
        if (fcc) b.insert(b.end(), fcc, fcc + 4);
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    const auto fcc = [&](const char* f) { b.insert(b.end(), f, f + 4); };
    // The size is unknown yet; zero holds its place until the file is complete.
    put("RIFF", 0);
    fcc("AVI ");
    // Sizes leave out a chunk's own 8-byte tag and size. The inner list holds 4 + 8 + 56 + 8 + 40
    // = 116 bytes, and the outer one 4 + 8 + 116 = 128.
    put("LIST", 4 + 12 + 8 + 56 + 8 + 40);
    fcc("hdrl");
    put("LIST", 4 + 8 + 56 + 8 + 40);
    fcc("strl");
    put("strh", 56);
    fcc("vids");
    fcc("MJPG");
    // Two tags and twelve values make up the 56 bytes declared for strh.
    for (std::uint32_t v : {0u, 0u, 0u, 1u, 15u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) put(nullptr, v);
    put("strf", 40);
    for (std::uint32_t v : {40u, 16u, 16u, 0x180001u, 0x47504a4du, 0u, 0u, 0u, 0u, 0u})
        put(nullptr, v);
    const std::uint32_t frames = std::uint32_t(media::kMaxChunks) + 1;
    put("LIST", 4 + 8 * frames);
    fcc("movi");
    for (std::uint32_t i = 0; i < frames; ++i) put("00dc", 0);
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
    // Removed before the checks, so a failing ASSERT cannot leave this big file behind.
    std::remove(path.c_str());

    // Reaching the cap is not an error: the layout is usable, holds exactly kMaxChunks entries and
    // is marked as capped.
    EXPECT_EQ(error, media::AviError::None);
    EXPECT_TRUE(layout.capped);
    EXPECT_EQ(layout.chunks.size(), media::kMaxChunks);
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].startsWith("vistrel.media") && lines[0].contains("only the first"))
        << lines[0].toStdString();
}

TEST(DeveloperLog, CategoriesAreOffUntilARuleTurnsThemOn) {
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    // A reference to the live category, so it follows each rule change below.
    const QLoggingCategory& c = media::lcMedia();
    EXPECT_FALSE(c.isDebugEnabled() || c.isInfoEnabled() || c.isWarningEnabled());
    QLoggingCategory::setFilterRules("vistrel.*=true");
    EXPECT_TRUE(c.isDebugEnabled() && c.isInfoEnabled() && c.isWarningEnabled() &&
                c.isCriticalEnabled());
    QLoggingCategory::setFilterRules("");
    EXPECT_FALSE(c.isWarningEnabled());
}

}  // namespace
