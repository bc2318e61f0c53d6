#pragma once
// A process's memory from /proc/PROCESS/status, in MiB: "VmHWM:" (the peak
// resident set), "VmRSS:" (resident now). PROCESS is "self" or a process id;
// 0 when the field cannot be read.
#include <fstream>
#include <string>

namespace bench_support {

inline double status_mib(const std::string& process, const char* field)
{
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    }
    return 0;
}

inline double peak_mib(const std::string& process = "self")
{
    return status_mib(process, "VmHWM:");
}

inline double resident_mib(const std::string& process = "self")
{
    return status_mib(process, "VmRSS:");
}

}  // namespace bench_support
