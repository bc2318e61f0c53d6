// Fuzz target for the vcd reader (see interchange_fuzz.h).
#include "interchange_fuzz.h"

// The entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    read_as_file(InterchangeFormat::Vcd, bytes, size, {272727.0, 1e9});
    return 0;
}
