// The developer log: quiet by default, a rule turns it on, and a damaged file then says why
// under the media category.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <cstdlib>
#include <cstring>

#include "platform/media/Log.h"
#include "platform/media/VideoReader.h"
#include "tests/unit/media/Fixtures.h"

namespace {

QStringList* captured = nullptr;

void Capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    captured->append(QString::fromUtf8(context.category ? context.category : "") + ": " + message);
}

// A copy of an MJPEG file whose codec tags name no codec: the headers still read, FFmpeg then
// finds no decoder for the stream.
std::string UnknownCodecFile() {
    auto bytes = fixtures::ReadFile(fixtures::Avi("mjpeg"));
    for (std::size_t i = 0; i + 4 <= bytes.size() && i < 4096; ++i)
        if (std::memcmp(&bytes[i], "MJPG", 4) == 0) std::memcpy(&bytes[i], "QQQQ", 4);
    const std::string path = fixtures::Dir() + "/unknowncodec.avi";
    fixtures::WriteFile(path, bytes);
    return path;
}

TEST(DeveloperLog, ADamagedFileSaysWhyUnderTheMediaCategoryOnlyWhenTheRuleIsOn) {
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    const std::string damaged = UnknownCodecFile();
    QStringList lines;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(Capture);

    EXPECT_EQ(media::VideoReader::Open(damaged, 0), nullptr);
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    QLoggingCategory::setFilterRules("vistrel.*=true");
    EXPECT_EQ(media::VideoReader::Open(damaged, 0), nullptr);
    QLoggingCategory::setFilterRules("");
    qInstallMessageHandler(previous);
    captured = nullptr;

    ASSERT_FALSE(lines.isEmpty());
    // Under the media category or one of its own (vistrel.media.reader, ...).
    for (const QString& line : lines) EXPECT_TRUE(line.startsWith("vistrel.media")) << line.toStdString();
    EXPECT_TRUE(lines.join("\n").contains("codec", Qt::CaseInsensitive)) << lines.join("\n").toStdString();
}

TEST(DeveloperLog, CategoriesAreOffUntilARuleTurnsThemOn) {
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    const QLoggingCategory& c = media::lcMedia();
    EXPECT_FALSE(c.isDebugEnabled() || c.isInfoEnabled() || c.isWarningEnabled());
    QLoggingCategory::setFilterRules("vistrel.*=true");
    EXPECT_TRUE(c.isDebugEnabled() && c.isInfoEnabled() && c.isWarningEnabled() && c.isCriticalEnabled());
    QLoggingCategory::setFilterRules("");
    EXPECT_FALSE(c.isWarningEnabled());
}

}  // namespace
