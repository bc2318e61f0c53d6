/*
 * Turns SIGINT and SIGTERM into a flag that a capture polls, and remembers which signal came so
 * the exit status can tell them apart. The handler only stores into lock-free atomics, which the
 * static_assert checks and a signal handler may safely touch.
 */
#include "cancel_signals.h"

#include "common_options.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> cancel_signalled{false};
std::atomic<int> cancel_signal{0};
// Fails the build where these atomics would need a lock, which a signal handler could deadlock on.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_cancel_signal(int signal)
{
    // The signal is stored before the flag, so code that sees the flag set also sees which signal
    // set it.
    cancel_signal.store(signal);
    cancel_signalled.store(true);
}

}  // namespace

void install_cancel_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_cancel_signal;
    action.sa_flags = SA_RESTART;  // the flag is looked at between chunks and while a read waits
    sigemptyset(&action.sa_mask);
    // Until this runs, Ctrl-C and SIGTERM keep their default action and end the program.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool cancel_requested()
{
    return cancel_signalled.load();
}

int cancel_exit_status()
{
    // With no signal stored (0), the result is the Ctrl-C status.
    return cancel_signal.load() == SIGTERM ? exit_terminated : exit_interrupted;
}
