/*
 * Builds the application context from the embedded asset table, with the default window-icon
 * loader.
 */
#include "tolvaren/context.hpp"

#include "tolvaren/context_build.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {

tarp::AppContext generated_context(const tarp::EmbeddedAssetTable& assets) {
  return build_generated_context(assets, &load_default_window_icon);
}

}  // namespace tolvaren
