// The system's Python 3 as an independent reference for the crypto tests:
// hashlib for SHA-512, python3-cryptography for Ed25519 signatures.
#pragma once

#include <string>

namespace hv::test {

// "/usr/bin/python3" or "python3" when one of them can import `module`;
// empty otherwise.
std::string PythonWith(const std::string& module);

// Runs `script` with that Python and returns its standard output; empty on
// failure.
std::string RunPython(const std::string& python, const std::string& script);

}  // namespace hv::test
