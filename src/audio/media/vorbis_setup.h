// Rebuilding the standard Vorbis I setup header (packet type 5) from the
// sound banks' packed one.
//
// The packed header leaves out the fixed fields (time domain transforms,
// floor and mapping types, window and transform types, framing bit), stores
// some fields narrower, and names its codebooks by 10-bit ids into the
// codebook library (vorbis_codebooks.h). Widths in bits, packed -> standard:
//   codebooks  count - 1 (C): 8 -> 8; each: id 10 -> the unpacked codebook
//   time       (none) -> count - 1 = 0 in 6, type 0 in 16
//   floors     count - 1 (F): 6 -> 6; each: (none) -> type 1 in 16;
//              partitions 5; per partition class 4; per class 0 to the
//              largest class: dimensions - 1 3, subclass bits s 2,
//              masterbook 8 (s > 0), 2^s subclass books 8 (0 = none);
//              multiplier - 1 2; range bits r 4; per partition, per
//              dimension of its class: X value r
//   residues   count - 1 (R): 6 -> 6; each: type 2 -> 16; begin, end,
//              partition size - 1 24 each; classifications - 1 6;
//              classbook 8; per classification low 3, flag 1, high 5 (flag);
//              then per classification per set cascade bit: book 8
//   mappings   count - 1 (M): 6 -> 6; each: (none) -> type 0 in 16;
//              submaps flag 1, submaps - 1 4 (flag); square polar flag 1,
//              steps - 1 8, per step magnitude and angle ILog(ch - 1) each;
//              reserved 2; per channel multiplex 4 (2 submaps or more);
//              per submap time 8, floor 8, residue 8
//   modes      count - 1 6 -> 6; each: block flag 1; (none) -> window and
//              transform type 0 in 16 each; mapping 8
//   framing    (none) -> 1
// Every reference between the parts is checked on the way; the packed
// header must be used up to its last byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hv::audio {

struct VorbisStream;

// Writes the standard setup header into the empty `out` from the packed
// bytes, with the codebooks of the installed library; reads the stream's
// channel count and sets its mode bits and long-window flags. On failure the
// reason goes to `error` when given (a codebook's message, "invalid floor1
// masterbook", "invalid floor1 subclass book", "invalid residue type",
// "invalid residue classbook", "invalid residue book", "invalid coupling",
// "mapping reserved field nonzero", "mapping_mux >= submaps", "invalid floor
// mapping", "invalid residue mapping", "invalid mode mapping" or "setup
// packet not consumed exactly"). Never logs.
bool RebuildVorbisSetup(VorbisStream& stream, std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out,
                        std::string* error);

}  // namespace hv::audio
