#pragma once
// UTF-8 as the program checks it wherever bytes claim to be UTF-8.

// The length of the valid UTF-8 sequence at p (end excluded), or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
int utf8_sequence_length(const unsigned char* p, const unsigned char* end);
