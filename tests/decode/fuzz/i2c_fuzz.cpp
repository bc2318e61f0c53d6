// Fuzz target for the i2c decoder (see decoder_fuzz.h).
#include "decoder_fuzz.h"

// The entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    decoder_fuzz::run(decode::i2c_protocol, bytes, size);
    return 0;
}
