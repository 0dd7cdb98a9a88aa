#include <iterator>
#include <mutex>
#include <string>

#include "platform/vfw/Driver.h"
#include "platform/vfw/TestPattern.h"
#include "platform/vfw/V4l2Driver.h"

namespace vfw {
namespace {

// The built-in camera runs at the rate asked for, like a camera that honours it: the preview's
// rate while previewing, the capture rate while capturing, so a clip's bar codes count 0, 1,
// 2, ... with no frame skipped by decimation.
std::vector<DriverEntry> ListTestPattern() {
    TestPatternOptions options;
    options.fps = 15.0;
    options.honourRate = true;
    return {TestPatternEntry(options)};
}

// The registration list: cameras first, so that a real camera takes index 0 when there is
// one, then the built-in test pattern.
const DriverKind kKinds[] = {
    {"v4l2", ListV4l2Devices, V4l2DevicesFingerprint},
    {"testpattern", ListTestPattern, nullptr},
};
constexpr std::size_t kKindCount = std::size(kKinds);

std::mutex tableMutex;
std::function<std::vector<DriverEntry>()> testTable;  // guarded by tableMutex
// Each kind's last list and the fingerprint it was made at; guarded by tableMutex.
std::vector<DriverEntry> lists[kKindCount];
std::string fingerprints[kKindCount];
bool listed[kKindCount] = {};

}  // namespace

std::vector<DriverEntry> DriverTable() {
    std::lock_guard lock(tableMutex);
    if (testTable) return testTable();
    std::vector<DriverEntry> out;
    for (std::size_t i = 0; i < kKindCount; ++i) {
        std::string now = kKinds[i].fingerprint ? kKinds[i].fingerprint() : std::string();
        if (!listed[i] || now != fingerprints[i]) {
            lists[i] = kKinds[i].list();
            fingerprints[i] = std::move(now);
            listed[i] = true;
        }
        out.insert(out.end(), lists[i].begin(), lists[i].end());
    }
    return out;
}

void SetDriverTableForTesting(std::function<std::vector<DriverEntry>()> table) {
    std::lock_guard lock(tableMutex);
    testTable = std::move(table);
}

}  // namespace vfw
