#include "host/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace vyr {

namespace {

std::atomic<int> Pending{0};
std::atomic<bool> Held{false};

void OnSignal(int signal) {
    // Only async-signal-safe calls here: atomics and _exit.
    if (!Held.load(std::memory_order_relaxed) || Pending.load(std::memory_order_relaxed) != 0)
        _exit(128 + signal);
    Pending.store(signal, std::memory_order_relaxed);
}

} // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A blocking read or wait returns early instead of hiding the signal.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return Pending.load(std::memory_order_relaxed); }

bool HoldInterrupts(bool hold) { return Held.exchange(hold, std::memory_order_relaxed); }

void ExitOnSignal(int signal) { _exit(128 + signal); }

} // namespace vyr
