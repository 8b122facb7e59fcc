// The pieces of the context build that the generated code, the tests and the
// benchmarks share.
#pragma once

#include <cstdint>
#include <span>

#include "tarp/assets.hpp"
#include "tarp/context.hpp"
#include "tolvaren/window_icon.hpp"

namespace tolvaren {

using WindowIconLoader = tarp::Result<tarp::IconImage, IconError> (*)();

// The generated pass behind generated_context, with the icon loader as a parameter so
// that it can run without touching the icon. A null loader leaves the icon absent.
tarp::AppContext build_generated_context(const tarp::EmbeddedAssetTable& assets,
                                         WindowIconLoader load_icon);

// The bytes of the icon group (.ico file) the program carries.
std::span<const std::uint8_t> program_icon_group();

}  // namespace tolvaren
