#include <mutex>

#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "platform/vfw/V4l2Driver.h"

namespace vfw {
namespace {

// The built-in camera runs at the capture rate, like a camera that honours the rate asked
// for: a clip's bar codes then count 0, 1, 2, ... with no frame skipped by decimation.
std::vector<DriverEntry> ListTestPattern() {
    TestPatternOptions options;
    options.fps = 15.0;
    return {TestPatternEntry(options)};
}

// The registration list: cameras first, so that a real camera takes index 0 when there is
// one, then the built-in test pattern.
const DriverKind kKinds[] = {
    {"v4l2", ListV4l2Devices},
    {"testpattern", ListTestPattern},
};

std::mutex tableMutex;
std::function<std::vector<DriverEntry>()> testTable;  // guarded by tableMutex

}  // namespace

std::vector<DriverEntry> DriverTable() {
    {
        std::lock_guard lock(tableMutex);
        if (testTable) return testTable();
    }
    std::vector<DriverEntry> out;
    for (const auto& kind : kKinds) {
        auto list = kind.list();
        for (auto& e : list) out.push_back(std::move(e));
    }
    return out;
}

void SetDriverTableForTesting(std::function<std::vector<DriverEntry>()> table) {
    std::lock_guard lock(tableMutex);
    testTable = std::move(table);
}

}  // namespace vfw
