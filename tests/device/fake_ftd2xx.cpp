// A stand-in for FTDI's libftd2xx.so with one device, loaded by the vendor
// backend in tests. It exports the calls under their C names and logs them.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {
using Dword = unsigned int;
using Status = unsigned int;

std::string call_log;
Dword read_timeout_ms = 0;
unsigned read_calls = 0;
unsigned char next_byte = 0;
void* const the_handle = reinterpret_cast<void*>(0x5a5a);

void note(const std::string& call)
{
    call_log += call + ";";
}
}  // namespace

// Exported by name only, as the vendor library's calls are: the loader finds
// them with dlsym, so no header declares them.
#pragma GCC diagnostic ignored "-Wmissing-declarations"

extern "C" {

__attribute__((visibility("default"))) const char* fake_ftd2xx_log()
{
    return call_log.c_str();
}

__attribute__((visibility("default"))) Status FT_ListDevices(void* arg1, void* arg2, Dword flags)
{
    if (flags == 0x80000000) {
        *static_cast<Dword*>(arg1) = 1;
        return 0;
    }
    if (reinterpret_cast<std::uintptr_t>(arg1) != 0)
        return 2;
    // Descriptions may have up to 64 characters.
    const char* text = flags == 0x40000001 ? "FAKE0001" : "A description of sixty characters, cut to forty-nine bytes.";
    std::strcpy(static_cast<char*>(arg2), text);
    return 0;
}

__attribute__((visibility("default"))) Status FT_OpenEx(void* arg, Dword flags, void** handle)
{
    if (flags != 1 || std::strcmp(static_cast<const char*>(arg), "FAKE0001") != 0)
        return 2;
    *handle = the_handle;
    note("open");
    return 0;
}

__attribute__((visibility("default"))) Status FT_Close(void* handle)
{
    note("close");
    return handle == the_handle ? 0 : 1;
}

__attribute__((visibility("default"))) Status FT_Purge(void*, Dword mask)
{
    note("purge " + std::to_string(mask));
    return 0;
}

__attribute__((visibility("default"))) Status FT_SetBaudRate(void*, Dword baud)
{
    note("baud " + std::to_string(baud));
    return 0;
}

__attribute__((visibility("default"))) Status FT_SetDataCharacteristics(void*, unsigned char bits,
                                                                        unsigned char stop, unsigned char parity)
{
    note("data " + std::to_string(bits) + " " + std::to_string(stop) + " " + std::to_string(parity));
    return 0;
}

__attribute__((visibility("default"))) Status FT_SetTimeouts(void*, Dword read_ms, Dword)
{
    read_timeout_ms = read_ms;
    note("timeouts " + std::to_string(read_ms));
    return 0;
}

__attribute__((visibility("default"))) Status FT_Write(void*, void*, Dword n, Dword* written)
{
    *written = n;
    note("write " + std::to_string(n));
    return 0;
}

// With a read time-out: every other call times out empty, the others deliver
// at most 7 bytes; the bytes count up from 0.
__attribute__((visibility("default"))) Status FT_Read(void*, void* buffer, Dword n, Dword* read)
{
    *read = 0;
    if (read_timeout_ms != 0 && read_calls++ % 2 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(read_timeout_ms));
        return 0;
    }
    const Dword count = read_timeout_ms != 0 && n > 7 ? 7 : n;
    for (Dword i = 0; i < count; ++i)
        static_cast<unsigned char*>(buffer)[i] = next_byte++;
    *read = count;
    return 0;
}
}
