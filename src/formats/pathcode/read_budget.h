// A running allowance of decoded records for one read of outside data.
//
// Tree nodes, string tables, event blocks and key runs are addressed by
// offsets, and nothing stops a damaged or hostile file from pointing many
// headers at the same bytes: a few kilobytes could then expand into gigabytes
// of records. A reader charges every record it is about to materialise
// against an allowance proportional to the bytes it reads from, before it
// allocates. A well-formed file stores each record in bytes of its own, so it
// never comes close to the allowance.
#pragma once

#include <cstdint>

namespace hv {

class ReadBudget {
 public:
  // Room for `factor` units per byte of a `bytes`-long source, plus `slack`.
  static ReadBudget ForBytes(std::uint64_t bytes, std::uint64_t factor, std::uint64_t slack) {
    ReadBudget b;
    const std::uint64_t cap = std::uint64_t{1} << 40;
    b.left_ = (bytes > cap ? cap : bytes) * factor + slack;
    return b;
  }

  // Takes `units` from the allowance; false (taking nothing) when they do not fit.
  bool Take(std::uint64_t units) {
    if (units > left_) {
      left_ = 0;
      exhausted_ = true;
      return false;
    }
    left_ -= units;
    return true;
  }

  bool Exhausted() const { return exhausted_; }
  std::uint64_t Left() const { return left_; }

 private:
  std::uint64_t left_ = 0;
  bool exhausted_ = false;
};

}  // namespace hv
