// The scrambled forms of the console game's files and script entries, as the
// game session uses them (defined with the package reader, vfs/scrambled_files.h).
#pragma once

#include "vfs/scrambled_files.h"

namespace hv::game {

using hv::DescrambleEntry;
using hv::DescrambleFile;
using hv::EntryMask;
using hv::IsScrambledEntry;
using hv::IsScrambledFile;

}  // namespace hv::game
