// The application context of Tolvaren, generated at build time from config/.
#pragma once

#include "tarp/assets.hpp"
#include "tarp/context.hpp"

namespace tolvaren {

// The embedded files of dist/ (the waiting page and its picture). Refers to static data
// only; main writes this value before it starts the context thread.
tarp::EmbeddedAssetTable embedded_asset_table();

// Builds the whole context in one pass: configuration, product information, default
// window icon, access authority with the permission manifests, and a heap copy of
// `assets`. Throws std::runtime_error when the configured version is not a semantic
// version, which the caller treats as a fatal start-up failure.
tarp::AppContext generated_context(const tarp::EmbeddedAssetTable& assets);

}  // namespace tolvaren
