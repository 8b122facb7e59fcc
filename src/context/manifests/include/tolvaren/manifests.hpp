// The permission manifests of the platform's modules and plugins, fixed at build time.
#pragma once

#include "tarp/acl.hpp"

namespace tolvaren {

// Builds the fifteen manifests, in key order, each with its entries and default set.
tarp::ManifestMap build_permission_manifests();

}  // namespace tolvaren
