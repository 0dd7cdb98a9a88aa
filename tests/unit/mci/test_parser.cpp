/*
 * Checks how MCI command strings are read and how refusals are reported. The Parser cases call
 * mci::Parse directly and compare the filled Command or the returned code. The Service cases send
 * the same kind of text through mciSendStringA and look at the developer log and the reply buffer
 * instead. Logging rules, the Qt message handler and open devices belong to the whole process, so
 * the Service cases put them back or close them before they end.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/mci/Mci.h"
#include "platform/mci/Parser.h"

namespace {

using mci::Command;

TEST(Parser, ReadsTheProgramsCommands) {
    Command c;
    // 4294967295 is the largest unsigned 32-bit value, so the parent handle must not pass through
    // a signed 32-bit number on its way into the Command.
    ASSERT_EQ(
        mci::Parse("open My Videos/VIDEO.AVI alias PlixaVideo style child parent 4294967295 wait",
                   &c),
        0u);
    EXPECT_EQ(c.verb, Command::Verb::Open);
    EXPECT_EQ(c.file, "My Videos/VIDEO.AVI");  // blanks kept, case kept
    EXPECT_EQ(c.alias, "plixavideo");
    EXPECT_EQ(c.style, "child");
    EXPECT_TRUE(c.hasParent);
    EXPECT_EQ(c.parent, 4294967295u);
    EXPECT_TRUE(c.wait);

    // Quotes delimit the file name and are not part of it, and the "alias" inside them does not
    // start an alias option.
    ASSERT_EQ(mci::Parse("open \"an alias.avi\" type avivideo notify", &c), 0u);
    EXPECT_EQ(c.file, "an alias.avi");
    EXPECT_EQ(c.type, "avivideo");
    EXPECT_TRUE(c.notify);

    ASSERT_EQ(mci::Parse("put PlixaVideo window at -1 0 320 240 wait", &c), 0u);
    EXPECT_EQ(c.device, "plixavideo");
    EXPECT_EQ(c.rect[0], -1);
    EXPECT_EQ(c.rect[3], 240);

    // The smallest signed 32-bit number is still a valid position; the fault table in the next
    // test holds the first value beyond the upper end, 2147483648.
    ASSERT_EQ(mci::Parse("play PlixaVideo from -2147483648 notify", &c), 0u);
    EXPECT_TRUE(c.hasFrom);
    EXPECT_FALSE(c.hasTo);
    EXPECT_EQ(c.from, INT32_MIN);
    EXPECT_TRUE(c.notify);

    // Keywords match in any case, and extra blanks before, between and after the words are
    // ignored.
    ASSERT_EQ(mci::Parse("  SEEK   PlixaVideo TO End wait ", &c), 0u);
    EXPECT_EQ(c.target, Command::Target::End);
    ASSERT_EQ(mci::Parse("set PlixaVideo seek exactly off wait", &c), 0u);
    EXPECT_EQ(c.item, Command::Item::SeekExactly);
    EXPECT_FALSE(c.on);
    ASSERT_EQ(mci::Parse("status PlixaVideo mode", &c), 0u);
    EXPECT_EQ(c.item, Command::Item::Mode);
}

TEST(Parser, AnswersEachFaultWithItsCode) {
    struct Case {
        std::string text;
        MCIERROR code;
    } cases[] = {
        {"", MCIERR_MISSING_COMMAND_STRING},
        {"   ", MCIERR_MISSING_COMMAND_STRING},
        {"jump a", MCIERR_UNRECOGNIZED_COMMAND},
        {"play", MCIERR_MISSING_DEVICE_NAME},
        {"open", MCIERR_MISSING_PARAMETER},
        {"open \"unterminated", MCIERR_MISSING_PARAMETER},
        {"open f.avi style fancy", MCIERR_UNRECOGNIZED_KEYWORD},
        {"open f.avi alias", MCIERR_MISSING_PARAMETER},
        {"open f.avi parent 4294967296", MCIERR_BAD_INTEGER},
        {"open f.avi parent -1", MCIERR_BAD_INTEGER},
        {"play a from", MCIERR_MISSING_PARAMETER},
        {"play a from 12x", MCIERR_BAD_INTEGER},
        {"play a from 2147483648", MCIERR_BAD_INTEGER},
        {"play a from 99999999999999999999999", MCIERR_BAD_INTEGER},
        {"play a from 1 from 2", MCIERR_FLAGS_NOT_COMPATIBLE},
        {"play a backwards", MCIERR_UNRECOGNIZED_KEYWORD},
        {"seek a", MCIERR_MISSING_PARAMETER},
        {"seek a to", MCIERR_MISSING_PARAMETER},
        {"seek a to middle", MCIERR_BAD_INTEGER},
        {"status a", MCIERR_MISSING_PARAMETER},
        {"status a volume", MCIERR_UNRECOGNIZED_KEYWORD},
        {"set a seek exactly maybe", MCIERR_MISSING_PARAMETER},
        {"set a time format ms", MCIERR_UNSUPPORTED_FUNCTION},
        {"put a window at 1 2 3", MCIERR_MISSING_PARAMETER},
        {"put a window 1 2 3 4", MCIERR_UNRECOGNIZED_KEYWORD},
        {"stop a \"x", MCIERR_PARAM_OVERFLOW},
        {"stop a" + std::string(9000, ' '), MCIERR_PARAM_OVERFLOW},
    };
    // This makes 102 words in only 506 characters, while the blank-padded row of the table has two
    // words in 9006 characters. Too many words and too long a text both end in the overflow code.
    std::string many = "stop a";
    for (int i = 0; i < 100; ++i) many += " wait";
    for (const auto& c : cases) {
        // A fresh Command for each row keeps one row's fields from reaching the next.
        Command out;
        EXPECT_EQ(mci::Parse(c.text.c_str(), &out), c.code) << '"' << c.text << '"';
    }
    Command out;
    EXPECT_EQ(mci::Parse(many.c_str(), &out), MCIERR_PARAM_OVERFLOW);
    // A null text gets the same answer as an empty one.
    EXPECT_EQ(mci::Parse(nullptr, &out), MCIERR_MISSING_COMMAND_STRING);
}

// Each refused command says why in the service's category of the developer log: the parser
// with the word it stopped at, the device with what it lacks. Accepted commands say nothing.
TEST(Service, LogsEachRefusedCommandWithItsReason) {
    // Qt ranks this variable above setFilterRules, so rules from outside could hide the expected
    // lines or add others.
    if (std::getenv("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    // Qt takes the handler as a plain function pointer, so the lambda cannot capture; a static
    // pointer is its way to the local list.
    static QStringList* lines = nullptr;
    QStringList captured;
    lines = &captured;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType,
                                                                const QMessageLogContext& context,
                                                                const QString& text) {
        lines->append(QString::fromUtf8(context.category ? context.category : "") + ": " + text);
    });
    QLoggingCategory::setFilterRules("vistrel.mci=true");
    char reply[64];
    EXPECT_EQ(mciSendStringA("play a from 12x", reply, sizeof reply, 0), MCIERR_BAD_INTEGER);
    EXPECT_EQ(mciSendStringA("jump a", reply, sizeof reply, 0), MCIERR_UNRECOGNIZED_COMMAND);
    EXPECT_EQ(mciSendStringA("stop nosuchdevice", reply, sizeof reply, 0),
              MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(mciSendStringA("close all", reply, sizeof reply, 0), 0u);
    QLoggingCategory::setFilterRules("");
    // The old handler goes back before the pointer is cleared, since a message arriving in between
    // would be appended through null.
    qInstallMessageHandler(previous);
    lines = nullptr;
    const QStringList expected = {
        "vistrel.mci: refused \"play a from 12x\" (parser): not a number in range at \"12x\"",
        "vistrel.mci: refused \"jump a\" (parser): unknown command at \"jump\"",
        "vistrel.mci: refused \"stop nosuchdevice\" (device): no device open under that name",
    };
    // Comparing the whole list also checks the order, and that the accepted "close all" logged
    // nothing.
    EXPECT_EQ(captured, expected) << captured.join("\n").toStdString();
}

TEST(Service, TakesAnyTextAndAlwaysTerminatesTheReply) {
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 random(7);
    const std::string words[] = {"open", "play", "seek", "status", "close",  "all",
                                 "to",   "from", "\"",   "wait",   "notify", "-",
                                 "9",    "x",    "put",  "window", "at"};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int n = int(random() % 8);
        for (int k = 0; k < n; ++k) {
            if (random() % 3 == 0) {
                // Values run from 1 to 255: a zero byte would end the C string early.
                text += char(random() % 255 + 1);
            } else {
                text += words[random() % std::size(words)];
                text += ' ';
            }
        }
        char reply[8];
        // With the buffer full of 'q', a short length can only come from a terminator the call
        // wrote. Length 4 allows four characters and the terminator after them, hence the limit
        // below 5.
        std::memset(reply, 'q', sizeof reply);
        const MCIERROR e = mciSendStringA(text.c_str(), reply, 4, 0);
        ASSERT_LT(std::strlen(reply), 5u) << text;
        if (e) {
            EXPECT_STREQ(reply, "");
        }
    }
    // A device opened by one of the random commands must not stay open for later tests.
    mciSendStringA("close all", nullptr, 0, 0);
}

}  // namespace
