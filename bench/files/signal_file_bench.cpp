// Time to save and to load a signal file of 512,000 values, each divided by
// the wire time of 512,000 samples (1.877 s at 3,000,000 baud, 8O1); the
// target is at most 0.005. Measured in the system's temporary folder (a save
// waits there for the disk: it syncs before replacing the file) and in memory
// (/dev/shm), as wall time and as processor time. Also counts the allocations
// made while loading.
#include "files/signal_file.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations{0};

constexpr double wire_seconds = 1.877;
constexpr int sample_count = 400000;  // the buffer size the program uses by default
constexpr int rounds = 15;

double seconds_of(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Figures {
    double wall;
    double processor;
};

double median(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

template <typename Step>
Figures measure(Step step)
{
    std::vector<double> wall, processor;
    for (int i = 0; i < rounds; ++i) {
        const double wall_start = seconds_of(CLOCK_MONOTONIC);
        const double processor_start = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
        step();
        processor.push_back(seconds_of(CLOCK_PROCESS_CPUTIME_ID) - processor_start);
        wall.push_back(seconds_of(CLOCK_MONOTONIC) - wall_start);
    }
    return {median(wall), median(processor)};
}

void print(const char* what, Figures figures)
{
    std::printf("  %s: wall %7.3f ms = %.5f of wire time, processor %7.3f ms = %.5f (target <= 0.005)\n", what,
                figures.wall * 1e3, figures.wall / wire_seconds, figures.processor * 1e3,
                figures.processor / wire_seconds);
}

bool run_in(const QString& folder, const char* label)
{
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("bench-XXXXXX")));
    if (!dir.isValid())
        return true;
    const QString name = QDir(dir.path()).filePath(QStringLiteral("bench.sgf"));
    std::vector<std::uint8_t> data(signal_file_values + 1);
    QRandomGenerator generator(1);
    for (auto& value : data)
        value = static_cast<std::uint8_t>(generator.bounded(256));
    std::vector<std::uint8_t> loaded(data.size());

    const Figures save = measure([&] { save_signal_file(data, name, sample_count); });
    const Figures load = measure([&] { load_signal_file(loaded, name, sample_count); });
    if (!std::equal(data.begin() + 1, data.end(), loaded.begin() + 1)) {
        std::puts("loaded values differ from the saved ones");
        return false;
    }
    const long before = allocations.load();
    load_signal_file(loaded, name, sample_count);
    const long load_allocations = allocations.load() - before;

    std::printf("%s (%s):\n", label, qPrintable(folder));
    print("save", save);
    print("load", load);
    std::printf("  allocations (operator new) in one load: %ld\n", load_allocations);
    return true;
}

}  // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main()
{
    std::printf("signal file of 512000 values, buffer %d, median of %d runs\n", sample_count, rounds);
    const bool ok = run_in(QDir::tempPath(), "temporary folder") && run_in(QStringLiteral("/dev/shm"), "memory");
    return ok ? 0 : 1;
}
