/*
 * Turns a camera choice into an open driver, or into a reason and a kind of failure. OpenCamera
 * tests the forms of a choice in turn (none, test, a number, a path) and leaves the opening to
 * Open, which fills the Camera. BadChoice means the text cannot name a camera, Failed that the
 * camera is absent or does not open; the callers answer the first with a usage message.
 */
#include "cli/services/Cameras.h"

#include <cstring>

#include "platform/vfw/TestPattern.h"
#include "platform/vfw/V4l2Driver.h"

namespace cli {

namespace {

// Indices the capture window answers for, as the window's driver loop tries them.
constexpr std::size_t kMaxDrivers = 10;

bool Open(const vfw::DriverEntry& entry, const std::string& label, Camera* camera,
          std::string* why) {
    // Stays 0 if the driver gives no reason, or has no open function; ENODEV then supplies the
    // message.
    int error = 0;
    camera->driver = entry.open ? entry.open(&error) : nullptr;
    if (!camera->driver) {
        *why = label + ": cannot open (" + std::strerror(error ? error : ENODEV) + ")";
        return false;
    }
    camera->name = entry.name;
    return true;
}

}  // namespace

CameraChoice OpenCamera(const std::string* choice, Camera* camera, std::string* why) {
    const auto table = vfw::DriverTable();
    const std::size_t count = std::min(table.size(), kMaxDrivers);
    if (!choice) {
        std::string reasons;
        for (std::size_t i = 0; i < count; ++i) {
            std::string reason;
            if (Open(table[i], "camera " + std::to_string(i) + " (" + table[i].name + ")", camera,
                     &reason))
                return CameraChoice::Opened;
            // Kept for each camera tried, so that a total failure explains them all.
            reasons += (reasons.empty() ? "" : "; ") + reason;
        }
        *why = count ? "no camera opens: " + reasons : "no camera found";
        return CameraChoice::Failed;
    }
    const std::string& c = *choice;
    if (c == "test") {
        const std::string testName = vfw::TestPatternEntry().name;
        // Searches the whole table, beyond the ten that numbers reach.
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].name == testName)
                return Open(table[i], "the test-pattern camera", camera, why)
                           ? CameraChoice::Opened
                           : CameraChoice::Failed;
        *why = "no test-pattern camera";
        return CameraChoice::Failed;
    }
    if (!c.empty() && c.find_first_not_of("0123456789") == std::string::npos) {
        // More than two digits is out of range anyway, and std::stoul would throw on a very long
        // number.
        const std::size_t n = c.size() > 2 ? kMaxDrivers : std::stoul(c);
        if (n >= kMaxDrivers) {
            *why = "camera numbers run from 0 to " + std::to_string(kMaxDrivers - 1) + ", not " + c;
            return CameraChoice::BadChoice;
        }
        // With 3 cameras, 5 fails here as absent; 12 was already refused as a bad choice.
        if (n >= count) {
            *why = "no camera " + c + " (" + std::to_string(count) + " found: see vistrel cameras)";
            return CameraChoice::Failed;
        }
        return Open(table[n], "camera " + c + " (" + table[n].name + ")", camera, why)
                   ? CameraChoice::Opened
                   : CameraChoice::Failed;
    }
    if (c.find('/') != std::string::npos) {
        // Built from the path itself, so the device need not be in the table.
        const vfw::DriverEntry entry = vfw::V4l2Entry(c);
        return Open(entry, c, camera, why) ? CameraChoice::Opened : CameraChoice::Failed;
    }
    *why = "--camera takes a number, a device path or test, not " + c;
    return CameraChoice::BadChoice;
}

}  // namespace cli
