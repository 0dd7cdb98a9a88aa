/*
 * Checks that UniqueFd closes its descriptor exactly when the last owner goes, through move
 * construction, move assignment and release.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/base/Fd.h"

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceWhenItsOwnerGoesAndMovesOwnership) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        base::UniqueFd a(raw);
        base::UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        base::UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
    // After release the temporary's destructor must leave the descriptor open, so the test closes
    // it itself.
    const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    { EXPECT_EQ(base::UniqueFd(kept).release(), kept); }
    EXPECT_TRUE(IsOpen(kept));
    ::close(kept);
}

}  // namespace
