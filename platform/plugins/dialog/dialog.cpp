/*
 * Registers a plugin named "dialog" that adds the dialog page script, fills a request's title from
 * the application's product name, and refuses to show a dialog unless the plugin is registered;
 * the platform code then shows it.
 */
#include "tarp/plugins/dialog.hpp"

#include <string>
#include <vector>

#include "native_dialog.hpp"
#include "tarp/context.hpp"
#include "tarp/scripts.hpp"

namespace tarp {
namespace {

constexpr std::string_view kPluginName = "dialog";

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return kPluginName; }
  std::vector<std::string> page_scripts() const override { return {std::string(scripts::kDialog)}; }
};

}  // namespace

std::unique_ptr<Plugin> init_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}

DialogRequest message_dialog(const ApplicationHandle& app, std::string message) {
  DialogRequest request;
  // For an invalid handle, or a configuration without a product name, the title stays empty.
  if (app.valid()) request.title = app_context(app).config.product_name.value_or("");
  request.message = std::move(message);
  return request;
}

Result<bool, DialogError> show_message_dialog(const ApplicationHandle& app,
                                              const DialogRequest& request) {
  // The handle and the plugin are checked here, so show_native_dialog can rely on both.
  if (!app.valid() || find_plugin(app, kPluginName) == nullptr) {
    return DialogError{DialogErrorKind::kPluginMissing, "the dialog plugin is not registered"};
  }
  return dialog_system::show_native_dialog(app, request);
}

}  // namespace tarp
