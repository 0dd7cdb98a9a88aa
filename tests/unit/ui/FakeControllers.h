#pragma once
// Recording fakes of the capture and playback controllers: every call is logged with its
// arguments, answers come from a script the test sets.

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Vcl.h"

namespace fake {

struct Script {
    bool capOpen = true;
    bool hasSourceDialog = true;
    bool hasDisplayDialog = true;
    bool hasFormatDialog = true;
    std::int32_t frameCount = 45;
    // The device's position; none makes MciGetPosition raise the conversion error.
    std::optional<std::int32_t> position = 0;
    bool frameToBitmap = true;
    // The picture AviFrameToBitmap puts into the bitmap (also when it answers false, as a
    // decoder that fails half-way would); shared with the bitmap, not copied.
    const QImage* frame = nullptr;
};

struct Record {
    std::vector<std::string> calls;
    vcl::TPanel* capPanel = nullptr;
    vcl::TLabel* capStatusLabel = nullptr;
    vcl::TNotifyEvent capStatusHandler;
    vcl::TPanel* mciPanel = nullptr;
    HWND mciNotifyWindow = 0;
};

Script& script();
Record& record();
// A fresh script and an empty record.
void Reset();

}  // namespace fake
