/*
 * Tests the ioctl retry loop and the ownership of mapped memory by passing in fake system calls,
 * whose file-level counters each test sets first.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdarg>

#include "platform/vfw/DeviceIo.h"

namespace {

int interruptions = 0;
int FlakyIoctl(int, unsigned long request, ...) {
    if (interruptions > 0) {
        --interruptions;
        errno = EINTR;
        return -1;
    }
    if (request == 1) return 0;
    errno = ENOTTY;
    return -1;
}

TEST(Xioctl, RetriesInterruptedCallsAndReturnsTheErrno) {
    interruptions = 3;
    EXPECT_EQ(vfw::Xioctl(0, 1, nullptr, FlakyIoctl), 0);
    EXPECT_EQ(interruptions, 0);
    interruptions = 1;
    // The single EINTR is retried, then ENOTTY comes back as the return value itself, not as -1
    // with errno set.
    EXPECT_EQ(vfw::Xioctl(0, 2, nullptr, FlakyIoctl), ENOTTY);
    int unused = 0;
    EXPECT_EQ(vfw::Xioctl(-1, FIONREAD, &unused), EBADF);
}

int unmapped = 0;
int CountingUnmap(void* p, std::size_t n) {
    ++unmapped;
    return ::munmap(p, n);
}

TEST(MappedBuffer, UnmapsOnceAndHoldsAFailedMapAsNone) {
    unmapped = 0;
    {
        void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        vfw::MappedBuffer a(p, 4096, CountingUnmap);
        vfw::MappedBuffer b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.data(), p);
        EXPECT_EQ(b.size(), 4096u);
        vfw::MappedBuffer failed(MAP_FAILED, 4096, CountingUnmap);
        EXPECT_FALSE(failed);
    }
    // Three destructors have run but only b held pages: the move emptied a, and MAP_FAILED left
    // nothing to unmap.
    EXPECT_EQ(unmapped, 1);
}

}  // namespace
