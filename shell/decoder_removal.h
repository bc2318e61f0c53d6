#pragma once
// The menu "Dekoder entfernen" of a window that runs decoders (the main
// window, the long-capture window): each decoder by its number and
// description ("1: uart:rx=1:baudrate=9600"), and for several of them
// "Alle entfernen" after a separator.
#include "decode/protocols.h"

#include <QString>

#include <vector>

struct DecoderRemoval {
    QString text;
    int index = 0;  // the decoder it removes; -1: all, after a separator
};

std::vector<DecoderRemoval> decoder_removals(const std::vector<decode::DecoderChoice>& decoders);
// Removes decoder `index`, all of them for -1; nothing for another index.
void remove_decoder_choice(std::vector<decode::DecoderChoice>& decoders, int index);
