#include "formats/image/image_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace hv {
namespace {

// The largest single allocation the decoder may make for the image being
// decoded on this thread; set from the image's header before decoding.
thread_local std::size_t tStbAllocationLimit = std::numeric_limits<std::size_t>::max();

void* StbMalloc(std::size_t size) { return size > tStbAllocationLimit ? nullptr : std::malloc(size); }
void* StbRealloc(void* p, std::size_t size) { return size > tStbAllocationLimit ? nullptr : std::realloc(p, size); }

}  // namespace
}  // namespace hv

// stb_image is compiled here for PNG and JPEG alone, with file-local
// functions and with its allocations going through the limit above.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(size) ::hv::StbMalloc(size)
#define STBI_REALLOC(p, size) ::hv::StbRealloc(p, size)
#define STBI_FREE(p) std::free(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace hv {
namespace {

struct AllocationLimitScope {
  explicit AllocationLimitScope(std::size_t limit) { tStbAllocationLimit = limit; }
  ~AllocationLimitScope() { tStbAllocationLimit = std::numeric_limits<std::size_t>::max(); }
};

struct StbPixels {
  stbi_uc* pixels = nullptr;
  ~StbPixels() { stbi_image_free(pixels); }
};

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Empty IDAT chunks are legal in a PNG, but stb_image copies an empty one
// ahead of any image data through a null buffer. When the file has such
// chunks, `copy` receives the file without them and the result is true.
// Chunks are walked as far as their lengths stay inside the data; whatever
// follows is left for the decoder to judge.
bool WithoutLeadingEmptyImageData(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& copy) {
  constexpr std::size_t kSignature = 8;
  if (size < kSignature) return false;
  std::vector<std::pair<std::size_t, std::size_t>> drop;  // offset and size of each dropped chunk
  std::size_t pos = kSignature;
  while (size - pos >= 8) {
    const std::uint64_t length = ReadBigEndian32(data + pos);
    const std::string_view type(reinterpret_cast<const char*>(data + pos + 4), 4);
    if (type == "IDAT" && length == 0) {
      // Its CRC may be cut off at the end of the data: the decoder copies first.
      const std::size_t n = std::min<std::size_t>(12, size - pos);
      drop.emplace_back(pos, n);
      pos += n;
      continue;
    }
    if (type == "IDAT" || type == "IEND" || length > size - pos - 8 || size - pos - 8 - length < 4) break;
    pos += 12 + static_cast<std::size_t>(length);
  }
  if (drop.empty()) return false;
  copy.clear();
  copy.reserve(size);
  std::size_t from = 0;
  for (const auto& [at, n] : drop) {
    copy.insert(copy.end(), data + from, data + at);
    from = at + n;
  }
  copy.insert(copy.end(), data + from, data + size);
  return true;
}

// The sides a PNG's IHDR or a JPEG's frame header claims, read without the
// decoder, which refuses images of more than 2^30 bytes as unknown files.
// False when the data starts with neither header.
bool HeaderSides(const std::uint8_t* data, std::size_t size, std::uint32_t& w, std::uint32_t& h) {
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 24 && std::memcmp(data, kPng, 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    w = ReadBigEndian32(data + 16);
    h = ReadBigEndian32(data + 20);
    return true;
  }
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) return false;
    const std::uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    const std::size_t length = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (pos + 9 > size) return false;
      h = std::uint32_t{data[pos + 5]} << 8 | data[pos + 6];
      w = std::uint32_t{data[pos + 7]} << 8 | data[pos + 8];
      return true;
    }
    if (marker == 0xDA || length < 2) return false;  // scan data before any frame
    pos += 2 + length;
  }
  return false;
}

// What in a JPEG's Huffman tables would take stb_image out of its arrays, or
// null. It builds a table into arrays of 256 codes without checking the sum
// of the table's 16 counts, and decodes with a table no DHT segment defined
// (its search for the code length then runs past the table's end). The walk
// follows the markers as the decoder does: segments by their lengths (bytes
// between them skipped, fill bytes before the start of the image taken),
// entropy-coded data after a scan up to the next marker, and bytes past the
// end read as 0. It stops at the end of the image; the decoder judges
// everything else. Null for data that is no JPEG.
const char* JpegTableProblem(const std::uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t at) -> std::uint32_t { return at < size ? data[at] : 0u; };
  std::size_t pos = 0;
  if (size < 2 || data[0] != 0xFF) return nullptr;
  while (pos < size && data[pos] == 0xFF) ++pos;
  if (pos >= size || data[pos] != 0xD8) return nullptr;
  ++pos;
  bool defined[2][4] = {};  // [DC, AC][table]
  bool progressive = false;
  while (pos < size) {
    if (data[pos] != 0xFF) {
      ++pos;
      continue;
    }
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return nullptr;
    const std::uint8_t marker = data[pos++];
    if (marker == 0xD9) return nullptr;                                                    // end of image
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    const std::size_t length = byte(pos) << 8 | byte(pos + 1);
    if (length < 2) return nullptr;
    if (marker == 0xC2) progressive = true;
    if (marker == 0xC4) {
      std::size_t at = pos + 2;
      std::size_t left = length - 2;
      while (left > 0) {
        const std::uint32_t tc = byte(at) >> 4, th = byte(at) & 15;
        if (tc > 1 || th > 3) return nullptr;  // refused by the decoder
        std::uint32_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) codes += byte(at + i);
        if (codes > 256) return "a JPEG Huffman table declares more than 256 codes";
        if (left < 17 + codes) return nullptr;  // a segment the decoder refuses
        defined[tc][th] = true;
        left -= 17 + codes;
        at += 17 + codes;
      }
    }
    if (marker == 0xDA) {
      // The tables each component's scan decodes with: a baseline scan both,
      // a progressive one the DC table for its first DC pass (start 0, high
      // bit 0), none for a DC refinement, the AC table for the AC passes.
      const std::uint32_t components = byte(pos + 2);
      const std::uint32_t start = byte(pos + 3 + 2 * components);
      const std::uint32_t high = byte(pos + 5 + 2 * components) >> 4;
      for (std::uint32_t c = 0; c < components && c < 4; ++c) {
        const std::uint32_t tables = byte(pos + 4 + 2 * c);
        const std::uint32_t dc = tables >> 4, ac = tables & 15;
        if (dc > 3 || ac > 3) return nullptr;  // refused by the decoder
        const bool needDc = !progressive || (start == 0 && high == 0);
        const bool needAc = !progressive || start > 0;
        if ((needDc && !defined[0][dc]) || (needAc && !defined[1][ac])) {
          return "a JPEG scan decodes with a Huffman table the file does not define";
        }
      }
    }
    pos += length;
    if (marker == 0xDA) {
      // Entropy-coded data: 0xFF is followed by a stuffed 0 or a restart
      // marker, any other byte begins the next marker.
      while (pos + 1 < size && !(data[pos] == 0xFF && data[pos + 1] != 0x00 &&
                                 !(data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7))) {
        ++pos;
      }
    }
  }
  return nullptr;
}

// stb_image takes a scan's coded bits from a 32-bit buffer that it refills
// whenever it holds fewer than 16 bits (or fewer than a step needs), but a
// refill stops at a marker: the end of the scan's data or of a restart
// interval. A step that still needs more bits than the buffer holds (a
// 16-bit code and then up to 15 magnitude bits, say) takes them anyway and
// leaves the buffer's bit count negative; 8 or more bits short, the next
// refill shifts by 32 or more, which is undefined. Valid data never runs
// short, but whether a damaged file does shows only in its coded data, so
// this walker follows the decoder through the file: the same reading of the
// markers, the same Huffman tables (built by the decoder's own code), the
// same bit buffer and the same steps per block. It also keeps each
// component's running DC value, which the decoder sums and scales in int
// without a check (by the quantisation table's first step in a baseline
// scan, by 2^low in a progressive first DC pass): a file whose DC values
// leave int's range there is refused, as is a baseline block scaled by a
// quantisation table the file has not defined. It gives up (no problem)
// wherever the decoder would refuse the file or could not be followed.
class JpegScanWalk {
 public:
  JpegScanWalk(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The problem, or null.
  const char* Run() {
    if (GetMarker() != 0xD8) return nullptr;
    std::uint32_t m = GetMarker();
    while (m != 0xC0 && m != 0xC1 && m != 0xC2) {
      if (!Segment(m)) return nullptr;
      m = GetMarker();
      while (m == kNoMarker) {
        if (pos_ >= size_) return nullptr;
        m = GetMarker();
      }
    }
    progressive_ = m == 0xC2;
    if (!Frame()) return nullptr;
    m = GetMarker();
    while (m != 0xD9) {
      if (m == 0xDA) {
        if (!ScanHeader() || !EntropyCodedData()) return short_ ? kShort : problem_;
        if (marker_ == kNoMarker) {
          while (pos_ < size_) {
            if (Get8() == 0xFF) {
              marker_ = Get8();
              break;
            }
          }
        }
      } else if (m == 0xDC) {  // DNL
        const std::uint32_t length = Get16();
        const std::uint32_t lines = Get16();
        if (length != 4 || lines != height_) return nullptr;
      } else if (!Segment(m)) {
        return nullptr;
      }
      m = GetMarker();
    }
    return nullptr;
  }

 private:
  static constexpr std::uint32_t kNoMarker = 0xFF;
  static constexpr const char* kShort = "a JPEG scan's coded data ends in the middle of a code";
  static constexpr const char* kDcRange = "a JPEG block's DC value is too large for the decoder";
  static constexpr const char* kUndefinedQuant = "a JPEG scan uses a quantisation table the file has not defined";

  struct Component {
    std::uint32_t id = 0, h = 1, v = 1, x = 0, y = 0, blocksWide = 0;
    std::uint32_t tq = 0, dc = 0, ac = 0;
    // The running DC value, back to 0 at each scan and restart.
    int dcPred = 0;
    std::vector<std::uint64_t> nonzero;  // progressive: one bit per coefficient of each block
  };

  std::uint32_t Get8() { return pos_ < size_ ? data_[pos_++] : 0u; }
  std::uint32_t Get16() {
    const std::uint32_t hi = Get8();
    return hi << 8 | Get8();
  }
  void Skip(std::size_t n) { pos_ = std::min(size_, pos_ + n); }

  std::uint32_t GetMarker() {
    if (marker_ != kNoMarker) {
      const std::uint32_t x = marker_;
      marker_ = kNoMarker;
      return x;
    }
    std::uint32_t x = Get8();
    if (x != 0xFF) return kNoMarker;
    while (x == 0xFF) x = Get8();
    return x;
  }

  // A segment before, between or after the scans; false where the decoder
  // refuses it.
  bool Segment(std::uint32_t m) {
    if (m == 0xDD) {  // DRI
      if (Get16() != 4) return false;
      restartInterval_ = Get16();
      return true;
    }
    if (m == 0xDB) {  // DQT
      int left = static_cast<int>(Get16()) - 2;
      while (left > 0) {
        const std::uint32_t q = Get8();
        if ((q >> 4) > 1 || (q & 15) > 3) return false;
        const bool sixteen = (q >> 4) != 0;
        // The first step scales the DC coefficient; the decoder keeps the
        // table as a definition for the scans that follow.
        quantDc_[q & 15] = sixteen ? Get16() : Get8();
        quantDefined_[q & 15] = true;
        Skip(sixteen ? 126 : 63);
        left -= sixteen ? 129 : 65;
      }
      return left == 0;
    }
    if (m == 0xC4) {  // DHT
      int left = static_cast<int>(Get16()) - 2;
      while (left > 0) {
        const std::uint32_t q = Get8();
        const std::uint32_t tc = q >> 4, th = q & 15;
        if (tc > 1 || th > 3) return false;
        int counts[16];
        int codes = 0;
        for (int& c : counts) {
          c = static_cast<int>(Get8());
          codes += c;
        }
        if (codes > 256) return false;  // refused by JpegTableProblem
        stbi__huffman& table = tables_[tc][th];
        if (!stbi__build_huffman(&table, counts)) return false;
        for (int i = 0; i < codes; ++i) table.values[i] = static_cast<stbi_uc>(Get8());
        if (tc == 1) stbi__build_fast_ac(fastAc_[th], &table);
        defined_[tc][th] = true;
        left -= 17 + codes;
      }
      return left == 0;
    }
    if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {  // APPn, COM
      const std::uint32_t length = Get16();
      if (length < 2) return false;
      Skip(length - 2);
      return true;
    }
    return false;
  }

  bool Frame() {
    const std::uint32_t length = Get16();
    if (length < 11 || Get8() != 8) return false;
    height_ = Get16();
    width_ = Get16();
    const std::uint32_t n = Get8();
    if (height_ == 0 || width_ == 0 || (n != 1 && n != 3 && n != 4) || length != 8 + 3 * n) return false;
    components_.resize(n);
    std::uint32_t hMax = 1, vMax = 1;
    for (Component& c : components_) {
      c.id = Get8();
      const std::uint32_t q = Get8();
      c.h = q >> 4;
      c.v = q & 15;
      c.tq = Get8();
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.tq > 3) return false;
      hMax = std::max(hMax, c.h);
      vMax = std::max(vMax, c.v);
    }
    mcusWide_ = (width_ + hMax * 8 - 1) / (hMax * 8);
    mcusHigh_ = (height_ + vMax * 8 - 1) / (vMax * 8);
    for (Component& c : components_) {
      if (hMax % c.h != 0 || vMax % c.v != 0) return false;
      c.x = (width_ * c.h + hMax - 1) / hMax;
      c.y = (height_ * c.v + vMax - 1) / vMax;
      c.blocksWide = mcusWide_ * c.h;
      if (progressive_) c.nonzero.assign(std::size_t{c.blocksWide} * mcusHigh_ * c.v, 0);
    }
    return true;
  }

  bool ScanHeader() {
    const std::uint32_t length = Get16();
    scanCount_ = Get8();
    if (scanCount_ < 1 || scanCount_ > 4 || scanCount_ > components_.size() || length != 6 + 2 * scanCount_) {
      return false;
    }
    for (std::uint32_t i = 0; i < scanCount_; ++i) {
      const std::uint32_t id = Get8();
      const std::uint32_t q = Get8();
      std::size_t which = 0;
      while (which < components_.size() && components_[which].id != id) ++which;
      if (which == components_.size() || (q >> 4) > 3 || (q & 15) > 3) return false;
      components_[which].dc = q >> 4;
      components_[which].ac = q & 15;
      order_[i] = which;
    }
    specStart_ = Get8();
    specEnd_ = Get8();
    const std::uint32_t a = Get8();
    succHigh_ = a >> 4;
    succLow_ = a & 15;
    if (progressive_) {
      if (specStart_ > 63 || specEnd_ > 63 || specStart_ > specEnd_ || succHigh_ > 13 || succLow_ > 13) return false;
    } else {
      if (specStart_ != 0 || succHigh_ != 0 || succLow_ != 0) return false;
      specEnd_ = 63;
    }
    // A table the file never defines is refused by JpegTableProblem; the
    // walk does not follow one.
    for (std::uint32_t i = 0; i < scanCount_; ++i) {
      const Component& c = components_[order_[i]];
      const bool needDc = !progressive_ || (specStart_ == 0 && succHigh_ == 0);
      const bool needAc = !progressive_ || specStart_ > 0;
      if ((needDc && !defined_[0][c.dc]) || (needAc && !defined_[1][c.ac])) return false;
    }
    return true;
  }

  void Reset() {
    bits_ = 0;
    buffer_ = 0;
    noMore_ = false;
    marker_ = kNoMarker;
    unitsToRestart_ = restartInterval_ != 0 ? static_cast<int>(restartInterval_) : 0x7fffffff;
    eobRun_ = 0;
    for (Component& c : components_) c.dcPred = 0;
  }

  // A block's DC difference added to the component's running value, and the
  // sum scaled by `step`, as the decoder does in int; sets the problem where
  // either leaves int's range. The block is walked on, so that a buffer run
  // short in it is the problem named.
  void AddDc(Component& c, int diff, std::int64_t step) {
    constexpr std::int64_t kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const std::int64_t dc = std::int64_t{c.dcPred} + diff;
    if (dc < kMin || dc > kMax || dc * step < kMin || dc * step > kMax) {
      problem_ = kDcRange;
      return;
    }
    c.dcPred = static_cast<int>(dc);
  }

  // The refill; marks the walk short where the decoder's would shift by 32
  // or more.
  void Grow() {
    if (bits_ < -7) {
      short_ = true;
      return;
    }
    do {
      const std::uint32_t b = noMore_ ? 0 : Get8();
      if (b == 0xFF) {
        std::uint32_t c = Get8();
        while (c == 0xFF) c = Get8();
        if (c != 0) {
          marker_ = c;
          noMore_ = true;
          return;
        }
      }
      buffer_ |= b << (24 - bits_);
      bits_ += 8;
    } while (bits_ <= 24);
  }

  std::uint32_t Peek() const { return (buffer_ >> (32 - FAST_BITS)) & ((1u << FAST_BITS) - 1); }

  void Drop(int n) {
    buffer_ <<= n;
    bits_ -= n;
  }

  int HuffDecode(const stbi__huffman& h) {
    if (bits_ < 16) Grow();
    const int fast = h.fast[Peek()];
    if (fast < 255) {
      const int s = h.size[fast];
      if (s > bits_) return -1;
      Drop(s);
      return h.values[fast];
    }
    const std::uint32_t temp = buffer_ >> 16;
    int k = FAST_BITS + 1;
    while (temp >= h.maxcode[k]) ++k;
    if (k == 17) {
      bits_ -= 16;
      return -1;
    }
    if (k > bits_) return -1;
    const int c = static_cast<int>((buffer_ >> (32 - k)) & stbi__bmask[k]) + h.delta[k];
    Drop(k);
    return h.values[c];
  }

  int ExtendReceive(int n) {
    if (bits_ < n) Grow();
    const int sign = static_cast<int>(buffer_ >> 31);
    std::uint32_t k = stbi_lrot(buffer_, n);
    buffer_ = k & ~stbi__bmask[n];
    k &= stbi__bmask[n];
    bits_ -= n;
    return static_cast<int>(k + static_cast<std::uint32_t>(stbi__jbias[n] & (sign - 1)));
  }

  int GetBits(int n) {
    if (bits_ < n) Grow();
    std::uint32_t k = stbi_lrot(buffer_, n);
    buffer_ = k & ~stbi__bmask[n];
    k &= stbi__bmask[n];
    bits_ -= n;
    return static_cast<int>(k);
  }

  bool GetBit() {
    if (bits_ < 1) Grow();
    const bool bit = (buffer_ & 0x80000000u) != 0;
    Drop(1);
    return bit;
  }

  // One block of a baseline scan; false where the decoder stops with an error.
  bool Block(Component& c) {
    if (bits_ < 16) Grow();
    const int t = HuffDecode(tables_[0][c.dc]);
    if (t < 0 || t > 15) return false;
    // The decoder scales by the table the block's component names as it
    // stands at this scan; one the file has not defined holds whatever the
    // decoder's memory held.
    if (!quantDefined_[c.tq]) problem_ = kUndefinedQuant;
    AddDc(c, t != 0 ? ExtendReceive(t) : 0, quantDefined_[c.tq] ? quantDc_[c.tq] : 0);
    const stbi__int16* fac = fastAc_[c.ac];
    int k = 1;
    do {
      if (bits_ < 16) Grow();
      const int r = fac[Peek()];
      if (r != 0) {
        k += ((r >> 4) & 15) + 1;
        Drop(r & 15);
      } else {
        const int rs = HuffDecode(tables_[1][c.ac]);
        if (rs < 0) return false;
        if ((rs & 15) == 0) {
          if (rs != 0xF0) break;
          k += 16;
        } else {
          k += (rs >> 4) + 1;
          ExtendReceive(rs & 15);
        }
      }
    } while (k < 64 && !short_);
    return true;
  }

  // A block's DC coefficient in a progressive scan.
  bool ProgressiveDc(Component& c, std::uint64_t& nonzero) {
    if (specEnd_ != 0) return false;
    if (bits_ < 16) Grow();
    if (succHigh_ == 0) {
      nonzero = 0;  // the decoder clears the whole block
      const int t = HuffDecode(tables_[0][c.dc]);
      if (t < 0 || t > 15) return false;
      AddDc(c, t != 0 ? ExtendReceive(t) : 0, std::int64_t{1} << succLow_);
    } else {
      GetBit();
    }
    return true;
  }

  // A block's AC band in a progressive scan. Which coefficients are nonzero
  // decides how many bits a refinement takes, so the walk keeps that.
  bool ProgressiveAc(const Component& c, std::uint64_t& nonzero) {
    if (specStart_ == 0) return false;
    const stbi__int16* fac = fastAc_[c.ac];
    const auto set = [&](int k, int value) {
      const std::uint64_t bit = std::uint64_t{1} << stbi__jpeg_dezigzag[k];
      nonzero = static_cast<std::int16_t>(value) != 0 ? nonzero | bit : nonzero & ~bit;
    };
    const int k0 = static_cast<int>(specStart_), kEnd = static_cast<int>(specEnd_);
    if (succHigh_ == 0) {
      const int shift = static_cast<int>(succLow_);
      if (eobRun_ != 0) {
        --eobRun_;
        return true;
      }
      int k = k0;
      do {
        if (bits_ < 16) Grow();
        const int r = fac[Peek()];
        if (r != 0) {
          k += (r >> 4) & 15;
          Drop(r & 15);
          set(k++, (r >> 8) * (1 << shift));
        } else {
          const int rs = HuffDecode(tables_[1][c.ac]);
          if (rs < 0) return false;
          const int s = rs & 15, run = rs >> 4;
          if (s == 0) {
            if (run < 15) {
              eobRun_ = 1 << run;
              if (run != 0) eobRun_ += GetBits(run);
              --eobRun_;
              break;
            }
            k += 16;
          } else {
            k += run;
            const int v = ExtendReceive(s);
            set(k++, v * (1 << shift));
          }
        }
      } while (k <= kEnd && !short_);
      return true;
    }
    const auto isSet = [&](int k) { return (nonzero >> stbi__jpeg_dezigzag[k] & 1) != 0; };
    if (eobRun_ != 0) {
      --eobRun_;
      for (int k = k0; k <= kEnd; ++k) {
        if (isSet(k)) GetBit();
      }
      return true;
    }
    int k = k0;
    do {
      const int rs = HuffDecode(tables_[1][c.ac]);
      if (rs < 0) return false;
      int s = rs & 15, run = rs >> 4;
      if (s == 0) {
        if (run < 15) {
          eobRun_ = (1 << run) - 1;
          if (run != 0) eobRun_ += GetBits(run);
          run = 64;  // the rest of the band
        }
      } else {
        if (s != 1) return false;
        GetBit();  // the sign: the new coefficient is nonzero either way
      }
      while (k <= kEnd) {
        const int at = k++;
        if (isSet(at)) {
          GetBit();
        } else {
          if (run == 0) {
            set(at, s);
            break;
          }
          --run;
        }
      }
    } while (k <= kEnd && !short_);
    return true;
  }

  // One block of the current scan at block column x, row y of component n.
  bool ScanBlock(std::size_t n, std::uint32_t x, std::uint32_t y) {
    Component& c = components_[n];
    if (!progressive_) return Block(c);
    std::uint64_t& nonzero = c.nonzero[std::size_t{y} * c.blocksWide + x];
    return specStart_ == 0 ? ProgressiveDc(c, nonzero) : ProgressiveAc(c, nonzero);
  }

  // After each MCU: the end of a restart interval takes the marker. False
  // where the decoder ends the scan.
  bool Restart() {
    if (--unitsToRestart_ > 0) return true;
    if (bits_ < 24) Grow();
    if (short_ || marker_ < 0xD0 || marker_ > 0xD7) return false;
    Reset();
    return true;
  }

  // The scan's coded data; false where the decoder stops with an error or
  // the walk ran short.
  bool EntropyCodedData() {
    Reset();
    if (scanCount_ == 1) {
      const std::size_t n = order_[0];
      const std::uint32_t w = (components_[n].x + 7) >> 3, h = (components_[n].y + 7) >> 3;
      for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t i = 0; i < w; ++i) {
          if (!ScanBlock(n, i, j) || short_ || problem_ != nullptr) return false;
          if (!Restart()) return !short_;
        }
      }
      return true;
    }
    for (std::uint32_t j = 0; j < mcusHigh_; ++j) {
      for (std::uint32_t i = 0; i < mcusWide_; ++i) {
        for (std::uint32_t s = 0; s < scanCount_; ++s) {
          const std::size_t n = order_[s];
          const Component& c = components_[n];
          for (std::uint32_t y = 0; y < c.v; ++y) {
            for (std::uint32_t x = 0; x < c.h; ++x) {
              if (!ScanBlock(n, i * c.h + x, j * c.v + y) || short_ || problem_ != nullptr) return false;
            }
          }
        }
        if (!Restart()) return !short_;
      }
    }
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint32_t marker_ = kNoMarker;
  std::uint32_t restartInterval_ = 0;
  bool progressive_ = false;
  std::uint32_t width_ = 0, height_ = 0, mcusWide_ = 0, mcusHigh_ = 0;
  std::vector<Component> components_;
  std::size_t order_[4] = {};
  std::uint32_t scanCount_ = 0, specStart_ = 0, specEnd_ = 0, succHigh_ = 0, succLow_ = 0;
  stbi__huffman tables_[2][4] = {};  // [DC, AC][table]
  stbi__int16 fastAc_[4][1 << FAST_BITS] = {};
  bool defined_[2][4] = {};
  std::uint32_t quantDc_[4] = {};  // the first step of each quantisation table
  bool quantDefined_[4] = {};
  std::uint32_t buffer_ = 0;
  int bits_ = 0;
  bool noMore_ = false;
  int unitsToRestart_ = 0;  // MCUs left before the next restart marker
  int eobRun_ = 0;
  bool short_ = false;
  const char* problem_ = nullptr;  // what else the walk found, or null
};

// What in a JPEG's coded data would take stb_image's bit buffer into
// undefined shifts, or null (see JpegScanWalk).
const char* JpegScanProblem(const std::uint8_t* data, std::size_t size) {
  // The walker holds the decoder's tables (some 20 KB): kept off the stack.
  const auto walk = std::make_unique<JpegScanWalk>(data, size);
  return walk->Run();
}

std::string StbReason(const char* fallback) {
  const char* reason = stbi_failure_reason();
  return (reason != nullptr && reason[0] != '\0') ? std::string(reason) : std::string(fallback);
}

float EncodeSrgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f; }

std::uint8_t ToByte(float v) {
  const long n = std::lround(v * 255.0f);
  return static_cast<std::uint8_t>(std::clamp(n, 0L, 255L));
}

}  // namespace

void BuildConversionTable(bool srgb, float table[256]) {
  for (int i = 0; i < 256; ++i) {
    const float c = static_cast<float>(i) / 255.0f;
    table[i] = !srgb ? c : c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  }
}

void DownsampleRgba8(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                     const float table[256], bool srgb) {
  const std::uint32_t dw = std::max(1u, w / 2);
  const std::uint32_t dh = std::max(1u, h / 2);
  // Row-major order keeps an in-place reduction safe: every source pixel of a
  // destination pixel lies at or after it in the buffer.
  for (std::uint32_t y = 0; y < dh; ++y) {
    const std::size_t row0 = std::size_t{std::min(2 * y, h - 1)} * w;
    const std::size_t row1 = std::size_t{std::min(2 * y + 1, h - 1)} * w;
    for (std::uint32_t x = 0; x < dw; ++x) {
      const std::size_t x0 = std::min(2 * x, w - 1);
      const std::size_t x1 = std::min(2 * x + 1, w - 1);
      const std::uint8_t* s[4] = {src + (row0 + x0) * 4, src + (row0 + x1) * 4, src + (row1 + x0) * 4,
                                  src + (row1 + x1) * 4};
      std::uint8_t out[4];
      for (int c = 0; c < 3; ++c) {
        float v = (table[s[0][c]] + table[s[1][c]] + table[s[2][c]] + table[s[3][c]]) * 0.25f;
        if (srgb) v = EncodeSrgb(v);
        out[c] = ToByte(v);
      }
      const float alpha = static_cast<float>(s[0][3] + s[1][3] + s[2][3] + s[3][3]) * 0.25f / 255.0f;
      out[3] = ToByte(alpha);
      std::memcpy(dst + (std::size_t{y} * dw + x) * 4, out, 4);
    }
  }
}

bool EncodedImage::Decode(bool srgb, std::uint32_t maxSize, MipLevels& levels, std::uint32_t& width,
                          std::uint32_t& height, std::string& error, bool mipChain) const {
  if (maxSize == 0 || size == 0 || data == nullptr || size >= 2147483648u) {
    error = "invalid image size or mip limit";
    return false;
  }
  std::vector<std::uint8_t> cleaned;
  const std::uint8_t* bytes = data;
  int length = static_cast<int>(size);
  if (WithoutLeadingEmptyImageData(data, size, cleaned)) {
    bytes = cleaned.data();
    length = static_cast<int>(cleaned.size());
  }
  std::uint32_t claimedW = 0, claimedH = 0;
  if (HeaderSides(bytes, static_cast<std::size_t>(length), claimedW, claimedH) &&
      (claimedW < 1 || claimedH < 1 || claimedW > kMaxImageDimension || claimedH > kMaxImageDimension)) {
    error = fmt::format("{} x {} is outside 1 to {} px", claimedW, claimedH, kMaxImageDimension);
    return false;
  }
  if (const char* problem = JpegTableProblem(bytes, static_cast<std::size_t>(length))) {
    error = problem;
    return false;
  }
  if (const char* problem = JpegScanProblem(bytes, static_cast<std::size_t>(length))) {
    error = problem;
    return false;
  }
  int x = 0, y = 0, comp = 0;
  if (!stbi_info_from_memory(bytes, length, &x, &y, &comp)) {
    error = StbReason("unrecognized image");
    return false;
  }
  if (x < 1 || y < 1 || static_cast<std::uint32_t>(x) > kMaxImageDimension ||
      static_cast<std::uint32_t>(y) > kMaxImageDimension) {
    error = fmt::format("{} x {} is outside 1 to {} px", x, y, kMaxImageDimension);
    return false;
  }

  StbPixels decoded;
  {
    // The largest buffer a valid file of this size needs is its inflated data
    // at 16-bit RGBA plus a filter byte per row; the inflater may double it
    // once (interlaced files slightly exceed the first guess). A stream that
    // inflates to more than that is refused instead of filling memory. A
    // JPEG's largest buffers (a plane padded to whole blocks, 16-bit
    // coefficients of a progressive file, the RGBA result) stay below it,
    // and its decoder state fits the fixed allowance.
    const std::size_t rawBytes = std::size_t(y) * (1 + std::size_t(x) * 8);
    const AllocationLimitScope limit(2 * rawBytes + (1u << 16));
    int channels = 0;
    decoded.pixels = stbi_load_from_memory(bytes, length, &x, &y, &channels, 4);
  }
  if (decoded.pixels == nullptr) {
    error = StbReason("image decode failed");
    return false;
  }

  float table[256];
  BuildConversionTable(srgb, table);
  std::uint32_t w = static_cast<std::uint32_t>(x);
  std::uint32_t h = static_cast<std::uint32_t>(y);
  width = w;
  height = h;
  levels.clear();
  while (std::max(w, h) > maxSize) {
    DownsampleRgba8(decoded.pixels, decoded.pixels, w, h, table, srgb);
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    width = w;
    height = h;
  }
  levels.emplace_back(decoded.pixels, decoded.pixels + std::size_t{w} * h * 4);
  stbi_image_free(decoded.pixels);
  decoded.pixels = nullptr;

  while (mipChain && (w > 1 || h > 1)) {
    const std::uint32_t nw = std::max(1u, w / 2);
    const std::uint32_t nh = std::max(1u, h / 2);
    std::vector<std::uint8_t> next(std::size_t{nw} * nh * 4);
    DownsampleRgba8(levels.back().data(), next.data(), w, h, table, srgb);
    levels.push_back(std::move(next));
    w = nw;
    h = nh;
  }
  return true;
}

}  // namespace hv
