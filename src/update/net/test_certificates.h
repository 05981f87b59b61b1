// For tests only: the certificate authority that HTTPS peers are checked
// against. No part of the program calls this, and nothing (no setting, no
// variable) leads to it; certificate checks stay on either way.
#pragma once

#include <filesystem>

namespace hv::net {

// From now on, every request checks HTTPS peers against the certificates in
// this PEM file instead of the system's; an empty path returns to the
// system's. Takes effect for requests that start after the call.
void SetTestCertificateAuthority(const std::filesystem::path& pemFile);

}  // namespace hv::net
