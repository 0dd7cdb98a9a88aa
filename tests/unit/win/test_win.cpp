/*
 * Exercises the registry that ties QWidget objects to HWND handles, from registering a widget
 * through sending and posting messages to destroying the window from either side. SendMessageA is
 * expected to hand back the handler's result directly, while PostMessageA needs a pass of the Qt
 * event loop, so the tests call processEvents before they look at what was delivered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <vector>

#include "platform/win/Win.h"

namespace {

struct Recorded {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

TEST(WindowRegistry, AWidgetKeepsItsHandleAndLosesItWhenDestroyed) {
    auto* widget = new QWidget;
    HWND first = win::RegisterWindow(widget, nullptr);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(win::RegisterWindow(widget, nullptr), first);
    EXPECT_EQ(win::HandleOf(widget), first);
    EXPECT_EQ(win::WidgetOf(first), widget);
    delete widget;
    EXPECT_EQ(win::WidgetOf(first), nullptr);
    EXPECT_FALSE(IsWindow(first));
}

TEST(WindowRegistry, SendRunsTheHandlerNowAndPostQueuesIt) {
    QWidget widget;
    std::vector<Recorded> got;
    HWND h = win::RegisterWindow(&widget, [&](UINT m, WPARAM w, LPARAM l) {
        got.push_back({m, w, l});
        return LRESULT(42);
    });
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 7, -3), 42);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, WM_USER + 1);
    EXPECT_EQ(got[0].lParam, -3);

    EXPECT_TRUE(PostMessageA(h, MM_MCINOTIFY, 1, 0));
    EXPECT_EQ(got.size(), 1u);  // not yet: posted messages wait for the event loop
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].msg, MM_MCINOTIFY);
}

TEST(WindowRegistry, DestroyDeletesAnOwnedWidgetAndDropsItsPostedMessages) {
    auto* widget = new QWidget;
    int calls = 0;
    HWND h = win::RegisterWindow(
        widget, [&](UINT, WPARAM, LPARAM) { return LRESULT(++calls); },
        /*ownsWidget=*/true);
    PostMessageA(h, WM_USER, 0, 0);
    // The window goes while its WM_USER message is still queued, so the event pass below has to
    // leave calls at 0.
    EXPECT_TRUE(DestroyWindow(h));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(h));
}

TEST(WindowRegistry, LargeHandlesCanBeHandedOut) {
    // 0x80000001 is above 0x7fffffff, so the handle would turn negative if it passed through a
    // signed 32-bit value.
    win::SetNextHandle(0x80000001u);
    QWidget widget;
    EXPECT_EQ(win::RegisterWindow(&widget, nullptr), 0x80000001u);
}

}  // namespace
