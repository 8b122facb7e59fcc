#include "tarp/plugins/dialog.hpp"

#include <string>
#include <vector>

#include "tarp/scripts.hpp"

namespace tarp {
namespace {

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  std::vector<std::string> page_scripts() const override { return {std::string(scripts::kDialog)}; }
};

}  // namespace

std::unique_ptr<Plugin> init_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}

}  // namespace tarp
