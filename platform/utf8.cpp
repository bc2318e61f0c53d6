/*
 * Measures one UTF-8 sequence by the range of its lead byte, narrowing the allowed range of the
 * second byte where the encoding would otherwise admit overlong forms, surrogates or code points
 * above U+10FFFF.
 */
#include "platform/utf8.h"

int utf8_sequence_length(const unsigned char* p, const unsigned char* end)
{
    // p must lie before end: the lead byte is read before any length check.
    const unsigned char lead = *p;
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char second_min = 0x80, second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_min = 0xA0;
        if (lead == 0xED)
            second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_min = 0x90;
        if (lead == 0xF4)
            second_max = 0x8F;
    }
    // Lead bytes C0, C1, F5 to FF and lone continuation bytes leave length at 0; ED A0 is refused
    // as a surrogate, as is a sequence that end cuts short.
    if (length == 0 || end - p < length || p[1] < second_min || p[1] > second_max)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}
