// SIGINT and SIGTERM: the program ends with status 128 + the signal, in every
// mode. Work with something to finish (the live show's shutdown, a capture's
// output and temporary file) asks for the signal to be held while it polls
// InterruptSignal(); everywhere else, and at the second signal, the program
// ends at once, so nothing (a dialog, a long load) can keep it running.
#pragma once

namespace vyr {

// Installs the handlers. Call before the platform layer starts: SDL keeps
// handlers it finds instead of turning the signals into a quit event.
void InstallInterruptHandlers();

// The signal received while held, or 0.
int InterruptSignal();

// While held, a first signal is only recorded (the holder polls
// InterruptSignal and returns 128 + it); otherwise, and for any signal after
// a recorded one, it ends the program with 128 + the signal. Returns the
// previous setting.
bool HoldInterrupts(bool hold);

// Ends the program the way an unheld signal does (no exit handlers run).
[[noreturn]] void ExitOnSignal(int signal);

} // namespace vyr
