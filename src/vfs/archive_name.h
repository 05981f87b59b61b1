// Archive names of game paths.
//
// The game addresses files by game paths such as "/Assets/qorv/ui/a.uif" or
// "\Assets\qorv\ui\a.uif"; the psarc manifest and the fpk entry tables are
// matched in one canonical form, the archive name: backslashes become "/", a
// leading "/Assets/" becomes "as/", and any other leading slashes are dropped
// ("as/qorv/ui/a.uif"). The mapping is idempotent, so an archive name passes
// through unchanged. Letter case is kept.
#pragma once

#include <string>
#include <string_view>

namespace hv {

std::string ArchiveName(std::string_view gamePath);

}  // namespace hv
