// The device link alone against the paced demo analyser (real clock): 40 reads
// of 10,000 bytes through D2XXUnit, as a 400,000-sample capture makes them.
// Prints wall time over wire time (the device sets the pace: about 1.0) and
// CPU time over wall time (the reader sleeps while it waits: near 0).
//
// Usage: bench_device_read [runs]   (default 3)
#include "bench/support/clocks.h"
#include "device/d2xx_unit.h"
#include "device/demo/demo_analyser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using bench_support::cpu_seconds;
using bench_support::wall_seconds;

constexpr int chunks = 40;
constexpr int chunk_size = 10000;
constexpr double wire_seconds
    = double(chunks * chunk_size) * double(demo::line_bits_per_byte) / double(demo::line_baud);

}  // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    ErrorReportEnabled = false;
    ft_set_backends({demo::make_backend(1, true)});
    if (Open_USB_Device_By_Serial_Number(demo::serial_number(0)) != FT_OK) {
        std::fprintf(stderr, "demo analyser does not open\n");
        return 1;
    }
    int hook_calls = 0;
    ft_set_read_wait_hook([&](std::uint32_t) { return ++hook_calls, true; });
    for (int run = 1; run <= runs; ++run) {
        hook_calls = 0;
        PurgeFTDeviceTx();
        PurgeFTDeviceRx();
        const double wall0 = wall_seconds(), cpu0 = cpu_seconds();
        for (int i = 0; i < chunks; ++i)
            ReadFTDeviceBuffer(chunk_size);
        const double wall = wall_seconds() - wall0, cpu = cpu_seconds() - cpu0;
        std::printf("run %d: wall/wire %.4f (%.3f s of %.3f s)  cpu/wall %.4f  hook calls %d  status %u\n", run,
                    wall / wire_seconds, wall, wire_seconds, cpu / wall, hook_calls, LastIoStatus);
    }
    CloseFTDevice();
    return 0;
}
