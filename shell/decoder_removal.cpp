/*
 * Turns a window's list of decoders into entries for its remove menu, and applies the entry that
 * was chosen.
 */
#include "shell/decoder_removal.h"

std::vector<DecoderRemoval> decoder_removals(const std::vector<decode::DecoderChoice>& decoders)
{
    std::vector<DecoderRemoval> removals;
    for (std::size_t d = 0; d < decoders.size(); ++d)
        removals.push_back({QStringLiteral("%1: %2").arg(d + 1).arg(decoders[d].text), int(d)});
    if (decoders.size() > 1)
        removals.push_back({QStringLiteral("Alle entfernen"), -1});
    return removals;
}

void remove_decoder_choice(std::vector<decode::DecoderChoice>& decoders, int index)
{
    // Any negative index clears all decoders.
    if (index < 0)
        decoders.clear();
    else if (std::size_t(index) < decoders.size())
        decoders.erase(decoders.begin() + index);
}
