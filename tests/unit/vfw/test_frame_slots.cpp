// The slot arithmetic of a capture: which slots each camera frame fills, what fills the slots
// a camera leaves empty or loses, and what the counts say. Times are in periods of 1/15 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vfw/FrameSlots.h"

namespace {

using vfw::FrameSlots;

struct Step {
    char op;  // 'a': a frame arrives; 'o': no frame, overdue slots at `at`; 'r': a damaged frame
    double at = 0;
    std::uint32_t sequence = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* fills;  // per step: C camera, R repeat, D drop; '-' none; steps apart by '|'
    std::uint32_t written, dropped, repeated;
};

std::string Letters(const std::vector<FrameSlots::Fill>& fills) {
    std::string s;
    for (auto f : fills)
        s += f == FrameSlots::Fill::Camera ? 'C' : f == FrameSlots::Fill::Repeat ? 'R' : 'D';
    return s.empty() ? "-" : s;
}

TEST(FrameSlots, EverySlotIsFilledAndCountedByWhyItHoldsItsFrame) {
    constexpr double p = 1e6 / 15;
    auto a = [](double at, std::uint32_t seq) { return Step{'a', at, seq}; };
    auto o = [](double at) { return Step{'o', at, 0}; };
    const Step r{'r'};
    const Case cases[] = {
        {"camera at the rate", {a(0, 0), a(1, 1), a(2, 2)}, "C|C|C", 3, 0, 0},
        {"jitter keeps a frame in its slot",
         {a(0, 0), a(0.8, 1), a(2.2, 2), a(2.76, 3)},
         "C|C|C|C",
         4,
         0,
         0},
        {"faster camera is decimated evenly",
         {a(0, 0), a(0.5, 1), a(1, 2), a(1.5, 3), a(2, 4)},
         "C|-|C|-|C",
         3,
         0,
         0},
        {"slower camera's frames are repeated", {a(0, 0), a(2, 1), a(4, 2)}, "C|RC|RC", 5, 0, 2},
        {"camera at a third of the rate", {a(0, 0), a(3, 1)}, "C|RRC", 4, 0, 2},
        {"a lost frame's slot is a drop", {a(0, 0), a(1, 1), a(3, 3)}, "C|C|DC", 4, 1, 0},
        {"lost frames of a faster camera cover the slots between",
         {a(0, 0), a(0.5, 1), a(1, 2), a(3, 6)},
         "C|-|C|DC",
         4,
         1,
         0},
        {"a live camera's late slots are repeated as they fall due",
         {a(0, 0), o(2.2), o(2.3), o(4.3), a(4, 1)},
         "C|-|R|RR|C",
         5,
         0,
         3},
        {"a late slot whose frame turns out lost is a drop",
         {a(0, 0), o(2.3), a(2, 2)},
         "C|R|C",
         3,
         1,
         0},
        {"damaged frames before the first count as dropped",
         {r, r, a(0, 5), a(1, 6)},
         "-|-|C|C",
         2,
         2,
         0},
        {"a damaged frame later shows as a gap", {a(0, 0), r, a(2, 2)}, "C|-|DC", 3, 1, 0},
        {"nothing is overdue before the first frame", {o(5), a(5, 0)}, "-|C", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSlots slots(15.0);
        std::string got;
        const std::int64_t base = 1'000'000'000;  // the camera's clock does not start at zero
        for (const Step& s : c.steps) {
            std::vector<FrameSlots::Fill> fills;
            if (s.op == 'a') fills = slots.arrive(base + std::int64_t(s.at * p), s.sequence);
            if (s.op == 'o') fills = slots.overdue(base + std::int64_t(s.at * p));
            if (s.op == 'r') slots.refuse();
            for (auto f : fills) slots.filled(f);
            got += (got.empty() ? "" : "|") + Letters(fills);
        }
        EXPECT_EQ(got, c.fills);
        EXPECT_EQ(slots.written(), c.written);
        EXPECT_EQ(slots.dropped(), c.dropped);
        EXPECT_EQ(slots.repeated(), c.repeated);
    }
}

TEST(FrameSlots, SecondsAreTheStretchTheFileCoversAndTheCameraRateComesFromItsSequence) {
    constexpr double p = 1e6 / 15;
    FrameSlots slots(15.0);
    for (std::uint32_t k = 0; k <= 22; ++k)  // 7.5 fps: 23 frames, 44 periods apart end to end
        for (auto f : slots.arrive(std::int64_t(2 * k * p), k)) slots.filled(f);
    EXPECT_EQ(slots.written(), 45u);
    EXPECT_NEAR(slots.seconds(), 3.0, 1e-3);
    EXPECT_NEAR(slots.cameraFps(), 7.5, 1e-3);
    for (auto f : slots.overdue(std::int64_t(47.3 * p)))
        slots.filled(f);  // two more slots fell due
    EXPECT_EQ(slots.written(), 47u);
    EXPECT_NEAR(slots.seconds(), 47 / 15.0, 1e-3);
}

TEST(FrameSlots, FillsWrittenLaterHoldAndCountTheTimeOfTheFrameTheyHold) {
    constexpr double p = 1e6 / 15;
    FrameSlots slots(15.0);
    std::vector<FrameSlots::Fill> queued;
    for (std::uint32_t k = 0; k < 10; ++k)  // frames taken while the writer waits
        for (auto f : slots.arrive(std::int64_t((k + 0.1) * p), k)) queued.push_back(f);
    slots.unusable();  // the last frame does not compress: its slot is left to a drop
    queued.back() = FrameSlots::Fill::Drop;
    // Each written slot holds its own frame (stamp and sequence), the drop the frame before.
    const auto holds = [&](std::uint32_t k, bool repeat) {
        EXPECT_EQ(slots.picture().sequence, k);
        EXPECT_EQ(slots.picture().stampUs, std::int64_t((k + 0.1) * p));
        EXPECT_EQ(slots.repeat(), repeat);
    };
    for (std::size_t i = 0; i < 3; ++i) slots.filled(queued[i]), holds(std::uint32_t(i), false);
    EXPECT_NEAR(slots.seconds(), 3 / 15.0, 1e-3) << "the time of the third frame, not the tenth";
    for (std::size_t i = 3; i < queued.size() - 1; ++i)
        slots.filled(queued[i]), holds(std::uint32_t(i), false);
    slots.filled(queued.back());
    holds(8, true);
    EXPECT_EQ(slots.written(), 10u);
    EXPECT_EQ(slots.dropped(), 1u);
    EXPECT_NEAR(slots.seconds(), 10 / 15.0, 1e-3);
}

}  // namespace
