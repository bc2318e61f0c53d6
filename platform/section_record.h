#pragma once
// How the build places a record in a section of its own. The program reads the
// record back from its file, so nothing may drop, move or grow it: "used" and
// "retain" keep it through optimisation, --gc-sections and strip, and clang's
// AddressSanitizer is kept from surrounding it with red zones, which would
// become part of the section (its size is part of its format).
#if defined(__clang__)
#define ZV_SECTION_RECORD(name) __attribute__((section(name), used, retain, aligned(8), no_sanitize("address")))
#else
#define ZV_SECTION_RECORD(name) __attribute__((section(name), used, retain, aligned(8)))
#endif
