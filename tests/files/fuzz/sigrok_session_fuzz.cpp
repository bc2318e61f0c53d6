// Fuzz target for the sigrok session reader (see interchange_fuzz.h).
#include "interchange_fuzz.h"

// The entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    read_as_file(InterchangeFormat::Sigrok, bytes, size, {272727.0});
    return 0;
}
