#pragma once
// A fresh video window over the recording controllers for each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/unit/ui/FakeControllers.h"
#include "ui/WVideo.h"

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        window = std::make_unique<TVideo>();
        Video = window.get();
    }
    void TearDown() override {
        Video = nullptr;
        window.reset();
    }
    std::vector<std::string>& calls() { return fake::record().calls; }
    // The calls made by `action`, and nothing before it.
    template <class F>
    std::vector<std::string> CallsOf(F action) {
        calls().clear();
        action();
        return calls();
    }
    // Opens a file of `frames` frames on the playback side, starting from an unchecked
    // "MCI Driver".
    void OpenClip(std::int32_t frames) {
        window->MciRBtn->SetChecked(false);
        fake::script().frameCount = frames;
        window->MciRBtn->UserClick();
    }

    std::unique_ptr<TVideo> window;
};

using Calls = std::vector<std::string>;
