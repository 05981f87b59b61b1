// Stage packages of our own for the synthetic game folder and the session's
// test folders: the resident package's entity file, and (later) the hallway
// stages. Written with our zelk2, fmdl and geometry writers.
#pragma once

#include <string>

#include "support/vfs/archive_writers.h"

namespace hv::test {

inline constexpr char kResidentPackagePath[] = "/Assets/qorv/level/common/resident.fpk";

// The resident package (fpk, a small text file) and its data package (fpkd,
// one entity file with the placement locator at the origin).
Bytes ResidentPackage();
Bytes ResidentDataPackage();

}  // namespace hv::test
