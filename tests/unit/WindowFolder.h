#pragma once
// The video window over the real services, in a folder of its own made the current folder, as
// the user has it: what the command-line tests hold the binary's frames against, and where
// the program tests drive the window.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "capture/VideoCap.h"
#include "playback/VideoMci.h"
#include "tests/unit/media/Fixtures.h"
#include "ui/WVideo.h"

namespace windowtest {

class WindowFolder : public testing::Test {
protected:
    // The folder is `prefix` and the test's name, made anew in the fixtures' folder.
    explicit WindowFolder(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        old = std::filesystem::current_path();
        dir = fixtures::Dir() + "/" + prefix_ +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        VideoMciInitialize();
        VideoCapInitialize();
        window = std::make_unique<TVideo>();
        Video = window.get();
        window->Show();
    }
    void TearDown() override {
        window->CancelBtn->Click();
        Video = nullptr;
        window.reset();
        VideoCapFinalize();
        VideoMciFinalize();
        std::filesystem::current_path(old);
    }

    std::filesystem::path old;
    std::string dir;
    std::unique_ptr<TVideo> window;

private:
    std::string prefix_;
};

}  // namespace windowtest
