// The one-writer lock of a capture file: one holder at a time whatever the case of the name,
// the holder named to the one refused, no lock file left once it is given back, and a lock
// file left by a killed capture taken over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <string>

#include "platform/vfw/CaptureFileLock.h"

namespace {

class CaptureFileLockTest : public ::testing::Test {
protected:
    std::string File(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }
    QStringList Entries() const {
        return QDir(dir_.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    std::string Read(const char* name) const {
        QFile f(QString::fromStdString(File(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
    }
    void Write(const char* name, const std::string& text) const {
        QFile f(QString::fromStdString(File(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
    }
    QTemporaryDir dir_;
};

TEST_F(CaptureFileLockTest, OneHolderAtATimeWhateverTheCaseAndNoFileLeftWhenGivenBack) {
    vfw::CaptureFileLock first, second;
    ASSERT_EQ(first.acquire(File("Video.avi")), 0);
    EXPECT_EQ(Entries(), QStringList{".video.avi.lock"});
    EXPECT_EQ(Read(".video.avi.lock"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(second.acquire(File("VIDEO.AVI")), EBUSY);
    EXPECT_EQ(second.holder(), long(getpid()));
    // Another name in the same folder is another file.
    vfw::CaptureFileLock other;
    EXPECT_EQ(other.acquire(File("Other.avi")), 0);
    other.release();
    first.release();
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_EQ(second.acquire(File("VIDEO.AVI")), 0);
    EXPECT_EQ(second.holder(), 0);
}

TEST_F(CaptureFileLockTest, ALockFileLeftByAKilledCaptureIsTakenOverAndRemoved) {
    Write(".video.avi.lock", "999999\n");  // its holder died: the kernel dropped the lock
    vfw::CaptureFileLock lock;
    ASSERT_EQ(lock.acquire(File("Video.avi")), 0);
    EXPECT_EQ(Read(".video.avi.lock"), std::to_string(getpid()) + "\n");
    lock.release();
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(CaptureFileLockTest, AHolderThatHasNotWrittenItsNumberYetIsAnUnknownProcess) {
    const int fd = ::open(File(".video.avi.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    vfw::CaptureFileLock lock;
    EXPECT_EQ(lock.acquire(File("Video.avi")), EBUSY);
    EXPECT_EQ(lock.holder(), -1);
    ::close(fd);
}

TEST_F(CaptureFileLockTest, AFolderThatRefusesTheLockFileGivesItsOwnReasonAndALinkIsNotFollowed) {
    vfw::CaptureFileLock lock;
    EXPECT_EQ(lock.acquire("/proc/no-such-folder/Video.avi"), ENOENT);
    EXPECT_EQ(lock.holder(), 0);
    EXPECT_EQ(lock.acquire("/sys/Video.avi"), EACCES);  // not even root writes there
    // A link planted under the lock's name: refused, and what it points at is left alone.
    Write("precious", "keep");
    ASSERT_EQ(::symlink("precious", File(".video.avi.lock").c_str()), 0);
    EXPECT_EQ(lock.acquire(File("Video.avi")), ELOOP);
    EXPECT_EQ(Read("precious"), "keep");
}

}  // namespace
