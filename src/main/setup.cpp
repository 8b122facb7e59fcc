#include "setup.hpp"

#include <cstdio>
#include <string>

#include "app_window.hpp"
#include "service_url.hpp"
#include "sign_in.hpp"
#include "tarp/os.hpp"
#include "tarp/plugins/deep_link.hpp"
#include "tarp/tasks.hpp"
#include "tarp/window.hpp"
#include "update_task.hpp"

namespace tolvaren {
namespace {

// The capability is built from constants; failing to add or grant it is a defect of the
// build, not a condition to handle.
[[noreturn]] void capability_defect(const std::string& message) {
  std::fprintf(stderr, "tolvaren: %s\n", message.c_str());
  tarp::os::end_process(tarp::os::ProcessEnd::kDefect);
}

// The plugin list is fixed: a deep-link plugin that cannot be listened to is a defect too.
[[noreturn]] void deep_link_defect(const std::string& message) {
  std::fprintf(stderr, "tolvaren: cannot listen for deep links: %s\n", message.c_str());
  tarp::os::end_process(tarp::os::ProcessEnd::kDefect);
}

}  // namespace

tarp::CapabilityGrant title_bar_capability(std::string_view service_url) {
  auto capability = tarp::create_runtime_capability(std::string(kTitleBarCapability));
  capability.description.clear();
  capability.add_remote_url(std::string(service_url) + "/*");
  capability.set_local(true);
  capability.add_window("*");
  for (std::string_view permission :
       {"core:window:allow-start-dragging", "core:window:allow-internal-toggle-maximize",
        "core:window:allow-set-background-color"}) {
    if (auto added = capability.add_permission(permission); !added) {
      capability_defect("invalid permission " + std::string(permission) + ": " +
                        added.error().message);
    }
  }
  return capability;
}

tarp::Result<tarp::Unit, tarp::BoxedError> setup_app(tarp::Application& app) {
  if (auto granted = tarp::grant_capability(app, title_bar_capability(kTolvarenUrl)); !granted) {
    capability_defect("cannot grant the capability " + std::string(kTitleBarCapability) + ": " +
                      granted.error().message);
  }

  auto listening = tarp::listen_deep_links(
      app,
      [handle = app.handle()](std::vector<tarp::Url> links) { on_deep_link_urls(handle, links); });
  if (!listening) deep_link_defect(listening.error().message);

  // A launch with a valid sign-in link opens straight on the hand-off page; any other launch
  // link is dropped without a word.
  tarp::StartAddress start = tarp::BuiltinPage{"index.html"};
  if (auto launch = tarp::get_launch_deep_links(app); launch && *launch) {
    if (auto handoff = find_login_handoff_url(**launch)) start = std::move(*handoff);
  }

  auto main_window = build_app_window(app, std::move(start), std::nullopt);
  if (!main_window) return tarp::BoxedError(main_window.error());
  // The window stays open without its handle: the platform owns it.

  // The update check runs detached, once per run.
  (void)tarp::start_async_task(run_update_check(app.handle()));
  return tarp::Unit{};
}

}  // namespace tolvaren
