// Drives programs under an X server and times how long one input takes to
// reach the screen. For each case it sends the input that leaves the view to
// be measured, waits until the screen is still, takes the strip, sends the
// input that returns (one XTest event), and polls the strip with
// XShmGetImage on the root window until it differs: that time is the figure.
// It then watches the strip a while longer (the time of its last change) and,
// once the window is still, compares the first changed strip with the
// settled one in the check rectangle: a difference means the first frame on
// screen was not yet the final picture.
//
//   screen_poller CASES REPETITIONS
//
// CASES holds one case a line, fields separated by '|':
//   name|watch X Y W H|strip X Y W H|check X Y W H|leave STEPS|back STEPS
// in root window pixels; watch is the region that must be still before an
// input (the window), check lies inside strip. STEPS are separated by blanks:
//   move:X,Y   click:BUTTON   key:KEYSYM[+KEYSYM...]   focus:WINDOW
// The last step of back is the one timed. Cases run interleaved, one
// repetition of each in turn, after two repetitions that are not counted.
// Prints every repetition, then median, quartiles, min and max per case.
#include "bench/screen/root_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Case {
    std::string name;
    Rect watch, strip, check;
    std::vector<std::string> leave, back;
    std::vector<double> first, last;
    int unfinished_first = 0;  // first changed strip differed from the settled one in check
    int timeouts = 0;
};

Rect parse_rect(const std::string& text)
{
    Rect r;
    std::istringstream in(text);
    in >> r.x >> r.y >> r.w >> r.h;
    return r;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

void send(Display* display, const std::string& step)
{
    const auto colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : step.substr(colon + 1);
    if (verb == "move") {
        int x = 0, y = 0;
        std::sscanf(arg.c_str(), "%d,%d", &x, &y);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    } else if (verb == "click") {
        const unsigned button = unsigned(std::atoi(arg.c_str()));
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    } else if (verb == "key") {
        std::vector<KeyCode> codes;
        for (const std::string& name : split(arg, '+'))
            codes.push_back(XKeysymToKeycode(display, XStringToKeysym(name.c_str())));
        for (const KeyCode code : codes)
            XTestFakeKeyEvent(display, code, True, CurrentTime);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            XTestFakeKeyEvent(display, *code, False, CurrentTime);
    } else if (verb == "focus") {
        XSetInputFocus(display, Window(std::strtoul(arg.c_str(), nullptr, 0)), RevertToPointerRoot, CurrentTime);
    } else {
        std::fprintf(stderr, "screen_poller: unknown step %s\n", step.c_str());
        std::exit(2);
    }
    XSync(display, False);
}

// Waits until the region has not changed for quiet_ms; false after limit_ms.
bool settle(Grab& region, double quiet_ms = 120, double limit_ms = 10000)
{
    const auto start = Clock::now();
    region.take();
    std::vector<char> seen = region.copy();
    auto still_since = Clock::now();
    while (ms_since(still_since) < quiet_ms) {
        if (ms_since(start) > limit_ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        region.take();
        if (!region.same_as(seen)) {
            seen = region.copy();
            still_since = Clock::now();
        }
    }
    return true;
}

bool same_in(const Grab& strip, const std::vector<char>& a, const std::vector<char>& b, const Rect& check)
{
    const Rect& s = strip.rect();
    const int bytes_per_pixel = 4;
    for (int y = check.y; y < check.y + check.h; ++y) {
        const std::size_t offset = std::size_t(y - s.y) * std::size_t(strip.bytes_per_line()) +
                                   std::size_t(check.x - s.x) * bytes_per_pixel;
        if (std::memcmp(a.data() + offset, b.data() + offset, std::size_t(check.w) * bytes_per_pixel) != 0)
            return false;
    }
    return true;
}

void run_steps(Display* display, Grab& watch, const std::vector<std::string>& steps, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        send(display, steps[i]);
        settle(watch);
    }
}

// One return to the view being measured; records into c when counted.
void measure(Display* display, Case& c, bool counted)
{
    Grab watch(display, c.watch);
    Grab strip(display, c.strip);
    run_steps(display, watch, c.leave, c.leave.size());
    run_steps(display, watch, c.back, c.back.size() - 1);
    strip.take();
    const std::vector<char> before = strip.copy();

    const auto start = Clock::now();
    send(display, c.back.back());
    double first = -1;
    std::vector<char> first_frame;
    while (ms_since(start) < 10000) {
        strip.take();
        if (!strip.same_as(before)) {
            first = ms_since(start);
            first_frame = strip.copy();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (first < 0) {
        if (counted)
            ++c.timeouts;
        return;
    }
    // Later changes of the strip within 300 ms.
    double last = first;
    std::vector<char> seen = first_frame;
    while (ms_since(start) < first + 300) {
        strip.take();
        if (!strip.same_as(seen)) {
            last = ms_since(start);
            seen = strip.copy();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    settle(watch);
    strip.take();
    const bool final_first = same_in(strip, first_frame, strip.copy(), c.check);
    if (!counted)
        return;
    c.first.push_back(first);
    c.last.push_back(last);
    if (!final_first)
        ++c.unfinished_first;
    std::printf("  %-11s first %8.3f ms  last %8.3f ms%s\n", c.name.c_str(), first, last,
                final_first ? "" : "  (first frame not final)");
    std::fflush(stdout);
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const auto below = std::size_t(at);
    const std::size_t above = std::min(below + 1, v.size() - 1);
    return v[below] + (at - double(below)) * (v[above] - v[below]);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: screen_poller CASES REPETITIONS\n");
        return 2;
    }
    std::vector<Case> cases;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        const auto fields = split(line, '|');
        if (fields.size() != 6) {
            if (!line.empty())
                std::fprintf(stderr, "screen_poller: not a case: %s\n", line.c_str());
            continue;
        }
        Case c;
        c.name = fields[0];
        c.watch = parse_rect(fields[1]);
        c.strip = parse_rect(fields[2]);
        c.check = parse_rect(fields[3]);
        c.leave = split(fields[4], ' ');
        c.back = split(fields[5], ' ');
        cases.push_back(std::move(c));
    }
    const int repetitions = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor) ||
        !XShmQueryExtension(display) || cases.empty() || repetitions < 1) {
        std::fprintf(stderr, "screen_poller: needs a display with XTest and MIT-SHM, cases and repetitions\n");
        return 2;
    }
    for (int rep = -2; rep < repetitions; ++rep)
        for (Case& c : cases)
            measure(display, c, rep >= 0);

    std::printf("%-11s %9s %9s %9s %9s %9s %11s  %s\n", "case", "median", "q1", "q3", "min", "max",
                "last median", "first frame final");
    for (const Case& c : cases) {
        if (c.first.empty()) {
            std::printf("%-11s no change seen on the strip (%d timeouts)\n", c.name.c_str(), c.timeouts);
            continue;
        }
        std::printf("%-11s %9.3f %9.3f %9.3f %9.3f %9.3f %11.3f  %zu of %zu%s\n", c.name.c_str(),
                    quantile(c.first, 0.5), quantile(c.first, 0.25), quantile(c.first, 0.75),
                    quantile(c.first, 0), quantile(c.first, 1), quantile(c.last, 0.5),
                    c.first.size() - std::size_t(c.unfinished_first), c.first.size(),
                    c.timeouts ? "  (some inputs showed no change)" : "");
    }
    XCloseDisplay(display);
    return 0;
}
