// Fuzz target for the csv reader (see interchange_fuzz.h).
#include "interchange_fuzz.h"

// The entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    read_as_file(InterchangeFormat::Csv, bytes, size, {272727.0, 1.0});
    return 0;
}
