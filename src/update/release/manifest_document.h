// The update manifest's document rules without the signature step, for the
// tests and the fuzz target of the reader. The program itself reads a
// manifest only through VerifyManifest, which verifies the signature first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/release/manifest.h"

namespace hv::update {

// The document `manifest` read with every rule of VerifyManifest after its
// signature check; the same error texts.
std::optional<UpdateManifest> ReadManifestDocument(std::string_view manifest, std::string* error = nullptr);

}  // namespace hv::update
