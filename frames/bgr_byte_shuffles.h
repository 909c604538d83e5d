// Byte shuffles (for pshufb) between 16 B,G,R pixels, 48 bytes in three
// 16-byte thirds, and 16 bytes of each channel; positions that the source
// does not fill are zeroed, so the three shuffles of a result are or'ed.
#pragma once

#include <array>
#include <cstdint>

namespace velumo_frames {

// Indexed [a][b][byte]: [third][channel] to interleave, where byte i of the
// third takes the channel's pixel; [channel][third] to gather, where pixel
// i of the channel takes the third's byte.
using ByteShuffles = std::array<std::array<std::array<int8_t, 16>, 3>, 3>;

constexpr ByteShuffles MakeByteShuffles(bool gather) {
    ByteShuffles table{};
    for (int third = 0; third < 3; ++third) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int i = 0; i < 16; ++i) {
                const int byte = 3 * i + channel - 16 * third;
                const int interleaved = 16 * third + i;
                int8_t& entry = gather ? table[channel][third][i] : table[third][channel][i];
                if (gather) {
                    entry = static_cast<int8_t>(byte >= 0 && byte < 16 ? byte : -128);
                } else {
                    entry = static_cast<int8_t>(interleaved % 3 == channel ? interleaved / 3 : -128);
                }
            }
        }
    }
    return table;
}

inline constexpr ByteShuffles kInterleaveShuffles = MakeByteShuffles(false);
inline constexpr ByteShuffles kGatherShuffles = MakeByteShuffles(true);

}  // namespace velumo_frames
