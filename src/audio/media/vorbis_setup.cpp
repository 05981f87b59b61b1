// Setup header rebuild of the banks' packed Vorbis (see vorbis_setup.h).
#include "audio/media/vorbis_setup.h"

#include <algorithm>
#include <array>

#include "audio/media/packed_vorbis.h"
#include "audio/media/vorbis_bits.h"
#include "audio/media/vorbis_codebooks.h"

namespace hv::audio {

namespace {

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Copies one field: reads `packedBits`, writes `standardBits`, returns it.
std::uint32_t Copy(BitReader& in, BitWriter& out, int packedBits, int standardBits) {
  // The value goes out at the standard width, so a field stored narrower gains zero high bits:
  // residue type 2 is read from 2 bits and written in 16.
  const std::uint32_t value = in.Read(packedBits);
  out.Write(value, standardBits);
  return value;
}
std::uint32_t Copy(BitReader& in, BitWriter& out, int bits) { return Copy(in, out, bits, bits); }

// Each part gives back its count - 1, which later parts check references by.
bool RebuildFloors(BitReader& in, BitWriter& out, std::uint32_t lastBook, std::uint32_t& lastFloor,
                   std::string* error) {
  // Six bits hold 0 to 63, so there is always at least one floor and the loop handles at most 64.
  // `lastFloor` is kept because the mappings check their floor numbers against it.
  lastFloor = Copy(in, out, 6);
  const std::uint32_t floors = lastFloor + 1;
  for (std::uint32_t f = 0; f < floors; ++f) {
    out.Write(1, 16);  // floor type 1
    const std::uint32_t partitions = Copy(in, out, 5);
    // A 5-bit count reaches 31 partitions at most and a 4-bit class number stays below 16, which
    // is what sizes this array and `classDimensions`.
    std::array<std::uint32_t, 31> partitionClass{};
    int largestClass = -1;  // a floor without partitions has no class records
    for (std::uint32_t p = 0; p < partitions; ++p) {
      partitionClass[p] = Copy(in, out, 4);
      largestClass = std::max(largestClass, static_cast<int>(partitionClass[p]));
    }
    std::array<std::uint32_t, 16> classDimensions{};
    // Records are stored for every class number up to the largest, including those no partition
    // uses: with partitions of classes 0 and 2, three records follow. Skipping class 1 would put
    // every later read out of step.
    for (int c = 0; c <= largestClass; ++c) {
      classDimensions[c] = Copy(in, out, 3) + 1;
      const std::uint32_t subclassBits = Copy(in, out, 2);
      // The order of the test matters: the masterbook field is in the packet only when there are
      // subclass bits, and the short circuit keeps the reader from taking 8 bits that belong to
      // the next field.
      if (subclassBits > 0 && Copy(in, out, 8) > lastBook) return Fail(error, "invalid floor1 masterbook");
      for (std::uint32_t k = 0; k < (1u << subclassBits); ++k) {
        const std::uint32_t book = Copy(in, out, 8);
        // Subclass books are stored plus one. With `lastBook` 4, a stored 5 means book 4 and
        // passes, 6 fails, and 0 names no book.
        if (book != 0 && book - 1 > lastBook) return Fail(error, "invalid floor1 subclass book");
      }
    }
    Copy(in, out, 2);  // multiplier - 1
    const auto rangeBits = static_cast<int>(Copy(in, out, 4));
    for (std::uint32_t p = 0; p < partitions; ++p) {
      for (std::uint32_t d = 0; d < classDimensions[partitionClass[p]]; ++d) Copy(in, out, rangeBits);
    }
  }
  return true;
}

bool RebuildResidues(BitReader& in, BitWriter& out, std::uint32_t lastBook, std::uint32_t& lastResidue,
                     std::string* error) {
  lastResidue = Copy(in, out, 6);
  const std::uint32_t residues = lastResidue + 1;
  for (std::uint32_t r = 0; r < residues; ++r) {
    // Two bits can hold 0 to 3, so this refuses only 3.
    if (Copy(in, out, 2, 16) > 2) return Fail(error, "invalid residue type");
    Copy(in, out, 24);  // begin
    Copy(in, out, 24);  // end
    Copy(in, out, 24);  // partition size - 1
    const std::uint32_t classifications = Copy(in, out, 6) + 1;
    if (Copy(in, out, 8) > lastBook) return Fail(error, "invalid residue classbook");
    std::array<std::uint32_t, 64> cascade{};
    for (std::uint32_t c = 0; c < classifications; ++c) {
      const std::uint32_t low = Copy(in, out, 3);
      const std::uint32_t high = Copy(in, out, 1) ? Copy(in, out, 5) : 0;
      // Eight flags in one number, the low three bits first. A low part of 5 and a high part of 2
      // give 21, binary 10101, so this classification has books for bits 0, 2 and 4.
      cascade[c] = high * 8 + low;
    }
    // The books come after the cascades of all classifications, not after each one, hence the
    // stored array and the second pass.
    for (std::uint32_t c = 0; c < classifications; ++c) {
      for (int j = 0; j < 8; ++j) {
        if ((cascade[c] >> j) & 1) {
          if (Copy(in, out, 8) > lastBook) return Fail(error, "invalid residue book");
        }
      }
    }
  }
  return true;
}

bool RebuildMappings(BitReader& in, BitWriter& out, std::uint32_t channels, std::uint32_t lastFloor,
                     std::uint32_t lastResidue, std::uint32_t& lastMapping, std::string* error) {
  lastMapping = Copy(in, out, 6);
  const std::uint32_t mappings = lastMapping + 1;
  for (std::uint32_t m = 0; m < mappings; ++m) {
    out.Write(0, 16);  // mapping type 0
    // A clear flag means one submap, and then no count field follows.
    const std::uint32_t submaps = Copy(in, out, 1) ? Copy(in, out, 4) + 1 : 1;
    if (Copy(in, out, 1)) {
      const std::uint32_t steps = Copy(in, out, 8) + 1;
      // Wide enough for the highest channel number. Mono needs 0 bits and has no second channel to
      // couple with, so it is refused.
      const auto channelBits = static_cast<int>(ILog(channels - 1));
      if (channelBits == 0) return Fail(error, "invalid coupling");
      for (std::uint32_t s = 0; s < steps; ++s) {
        const std::uint32_t magnitude = in.Read(channelBits);
        const std::uint32_t angle = in.Read(channelBits);
        out.Write(magnitude, channelBits);
        out.Write(angle, channelBits);
        // The field can hold numbers that are no channel: with 6 channels it is 3 bits wide, and 6
        // and 7 must still be refused.
        if (magnitude == angle || magnitude >= channels || angle >= channels) return Fail(error, "invalid coupling");
      }
    }
    if (Copy(in, out, 2) != 0) return Fail(error, "mapping reserved field nonzero");
    // With a single submap the packet holds no per-channel numbers, so reading them would swallow
    // the submap fields below.
    if (submaps > 1) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        if (Copy(in, out, 4) >= submaps) return Fail(error, "mapping_mux >= submaps");
      }
    }
    for (std::uint32_t s = 0; s < submaps; ++s) {
      Copy(in, out, 8);  // time configuration
      if (Copy(in, out, 8) > lastFloor) return Fail(error, "invalid floor mapping");
      if (Copy(in, out, 8) > lastResidue) return Fail(error, "invalid residue mapping");
    }
  }
  return true;
}

}  // namespace

// Reader and writer advance together through the parts, so the order of the calls is the order of
// the packet. Each part passes on its last valid index, and `stream.channels` must be set before
// the mappings are read. A failure in the mode loop or at the final size check comes after
// `modeBits` and `longWindow` have been changed.
bool RebuildVorbisSetup(VorbisStream& stream, std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out,
                        std::string* error) {
  std::string local;
  if (!error) error = &local;
  BitReader in(packed);
  BitWriter w(out);
  w.WriteHeaderStart(5);

  const std::span<const std::uint8_t> library = CodebookLibrary();
  const std::uint32_t lastBook = Copy(in, w, 8);
  for (std::uint32_t b = 0; b <= lastBook; ++b) {
    // The 10-bit id itself is not written; the codebook it names takes its place in the output.
    if (!UnpackCodebook(library, static_cast<int>(in.Read(10)), w, error)) return false;
  }

  w.Write(0, 6);   // one time domain transform
  w.Write(0, 16);  // of type 0

  std::uint32_t lastFloor = 0;
  std::uint32_t lastResidue = 0;
  std::uint32_t lastMapping = 0;
  if (!RebuildFloors(in, w, lastBook, lastFloor, error)) return false;
  if (!RebuildResidues(in, w, lastBook, lastResidue, error)) return false;
  if (!RebuildMappings(in, w, stream.channels, lastFloor, lastResidue, lastMapping, error)) return false;

  const std::uint32_t modes = Copy(in, w, 6) + 1;
  // The bits needed for a mode number: two modes give 1, a single mode gives 0.
  stream.modeBits = ILog(modes - 1);
  stream.longWindow.assign(modes, false);
  for (std::uint32_t m = 0; m < modes; ++m) {
    stream.longWindow[m] = Copy(in, w, 1) != 0;
    w.Write(0, 16);  // window type
    w.Write(0, 16);  // transform type
    if (Copy(in, w, 8) > lastMapping) return Fail(error, "invalid mode mapping");
  }
  w.Write(1, 1);  // framing bit

  // The parts above do not test for a short packet; their loops are bounded by field widths, and
  // the overrun shows here. The bit position is rounded up to bytes, so up to seven spare bits may
  // remain: 805 bits need a packet of 101 bytes, and one of 102 fails.
  if (in.Overrun() || (in.Position() + 7) / 8 != packed.size()) return Fail(error, "setup packet not consumed exactly");
  return true;
}

}  // namespace hv::audio
