// Fuzz target for the onewire decoder (see decoder_fuzz.h).
#include "decoder_fuzz.h"

// The entry point libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    decoder_fuzz::run(decode::onewire_protocol, bytes, size);
    return 0;
}
