// Starts a program under an X server and times how long its start takes to
// reach the screen: the whole root window is read every 10 ms, and the
// figure is the time of its last change before it stayed the same for
// STILL seconds, counted from just before the program was started. Then
// prints that time and the program's peak resident memory (VmHWM) and ends
// the program (SIGTERM), which is the only process it ends.
//
//   start_to_still STILL COMMAND [ARGUMENT...]
//   (prints "drawn SECONDS peak MIB", or "ended" if the program ended first)
#include "bench/screen/root_grab.h"
#include "bench/support/process_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}


bool has_ended(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: start_to_still STILL COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const double still_seconds = std::atof(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "start_to_still: no X server with shared memory images\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Grab root(display, Rect{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    root.take();
    std::vector<char> shown = root.copy();

    const Clock::time_point start = Clock::now();
    const pid_t program = ::fork();
    if (program == 0) {
        // What the program writes is not this tool's answer.
        const int nothing = ::open("/dev/null", O_WRONLY);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ::execvp(argv[2], argv + 2);
        std::_Exit(127);
    }
    Clock::time_point last_change = start;
    bool ended = false;
    while (seconds_between(last_change, Clock::now()) < still_seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        root.take();
        if (!root.same_as(shown)) {
            last_change = Clock::now();
            shown = root.copy();
        }
        if (has_ended(program)) {
            ended = true;
            break;
        }
    }
    if (ended) {
        std::printf("ended\n");
        return 1;
    }
    const double peak = bench_support::peak_mib(std::to_string(program));
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    std::printf("drawn %.3f peak %.1f\n", seconds_between(start, last_change), peak);
    return 0;  // the display goes with the process, after the grab that uses it
}
