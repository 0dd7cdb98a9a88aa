/*
 * Swaps the process's SIGINT and SIGTERM handlers for one that only stores the signal number. The
 * previous handlers are kept in file-wide variables, so guards must not overlap.
 */
#include "cli/services/Interrupt.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<int> interrupted{0};
struct sigaction oldInt {
}, oldTerm{};

extern "C" void OnInterrupt(int signal) {
    interrupted = signal;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    // Cleared before the handlers go in, so a signal arriving during setup still counts.
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
}

int InterruptGuard::signal() {
    return interrupted;
}

}  // namespace cli
