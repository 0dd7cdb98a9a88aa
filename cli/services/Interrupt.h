#pragma once
// Ctrl-C (SIGINT) and SIGTERM during a long piece of work: while an InterruptGuard lives they
// only note themselves, so the work can end cleanly (a capture finishes its file, a range of
// frames takes back what it wrote); the command then exits as the shell reports a process
// the signal ended, 128 + its number (130 for Ctrl-C), so that a script can tell.

namespace cli {

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The signal that came since the guard was made, 0 while none.
    static int signal();
};

}  // namespace cli
