// A GoogleTest parameter name made from a case's description.
#pragma once

#include <cctype>
#include <string>

namespace hv::test {

inline std::string CaseName(const char* what) {
  std::string name;
  for (const char* p = what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

}  // namespace hv::test
