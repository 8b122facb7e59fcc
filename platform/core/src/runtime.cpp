/*
 * Runtime is set up by calling take_builder, set_up_plugins and start_backend in that order, and
 * then run, which hands control to the backend's loop and exits the process when the loop ends.
 * The backend calls back through the Host methods. ready runs the setup hook once and releases the
 * jobs queued before it. window_closed drops the window's record and page limits; after the last
 * window it emits kExit, runs the plugins' exit steps and quits the loop. Each plugin call gets an
 * Application made from shared_from_this, so the Runtime must be owned by a std::shared_ptr.
 */
#include "runtime.hpp"

#include <cstdio>

#include "local_pages.hpp"
#include "profile.hpp"
#include "tarp/os.hpp"

namespace tarp::detail {

void fatal_exit(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  os::end_process(os::ProcessEnd::kStartFailed);
}

Runtime::Runtime(AppContext&& context)
    : context_(std::move(context)),
      main_thread_(std::this_thread::get_id()),
      argv_(os::original_arguments()) {
  register_window_commands();
}

Runtime::~Runtime() = default;

void Runtime::take_builder(AppBuilder&& builder) {
  plugins_ = std::move(BuilderAccess::plugins(builder));
  setup_hook_ = std::move(BuilderAccess::setup_hook(builder));
}

Result<Unit, AppError> Runtime::set_up_plugins() {
  for (auto& plugin : plugins_) {
    // Plugins are set up in their order, and the first failure stops the rest; page scripts are
    // gathered only when every setup succeeded.
    Application app(shared_from_this());
    auto result = plugin->setup(app);
    if (!result) {
      return AppError{AppErrorKind::kPluginSetupFailed,
                      "plugin " + std::string(plugin->name()) +
                          " failed to set up: " + result.error().message()};
    }
  }
  for (const auto& plugin : plugins_) {
    for (auto& script : plugin->page_scripts()) plugin_scripts_.push_back(std::move(script));
  }
  return Unit{};
}

Result<Unit, AppError> Runtime::start_backend(const backend::BackendLoader& loader) {
  auto made = loader ? loader() : backend::load_backend_module();
  if (!made) return AppError{AppErrorKind::kBackendLoadFailed, made.error().message};
  backend_ = std::move(made).value();
  auto started = backend_->init(*this);
  if (!started) {
    // Dropped on a failed init, so backend() is null and window operations answer kNotRunning.
    backend_.reset();
    return AppError{AppErrorKind::kBackendInitFailed,
                    "the desktop backend did not start: " + started.error().message};
  }
  return Unit{};
}

void Runtime::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  backend_->run();
  // The loop ends after the last window has closed and the exit steps have run.
  run_exit_steps();
  os::end_process(os::ProcessEnd::kSuccess);
}

void Runtime::ready() {
  // A second ready from the backend runs neither the hook nor the queued jobs again.
  if (setup_started_) return;
  setup_started_ = true;
  if (setup_hook_) {
    Application app(shared_from_this());
    auto result = setup_hook_(app);
    if (!result) fatal_exit("Failed to setup app: " + result.error().message());
  }
  // From here on events and queued jobs go straight to the loop; those queued so far follow
  // the hook, in order.
  std::vector<std::function<void()>> pending;
  {
    // The flag and the swap share one lock, so no job can land in pending_jobs_ after it is
    // emptied here while ready_ is still false.
    std::lock_guard lock(mutex_);
    ready_ = true;
    pending.swap(pending_jobs_);
  }
  // Run outside the lock, since a job may call members that take mutex_ themselves.
  for (auto& job : pending) job();
  if (run_handler_) run_handler_(handle(), RunEvent::kReady);
}

void Runtime::window_closing(WindowId id, const WindowState& state) {
  auto window = window_by_id(id);
  if (!window) return;
  for (auto& plugin : plugins_) {
    Application app(shared_from_this());
    plugin->window_closed(app, window->label, state);
  }
}

void Runtime::window_closed(WindowId id) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_) {
      // The limits are keyed by label, so they are dropped while the record still gives it; a
      // later window with the same label starts with fresh limits.
      if (w.id == id) page_limits_.erase(w.label);
    }
    std::erase_if(windows_, [id](const WindowRecord& w) { return w.id == id; });
    last = windows_.empty();
  }
  if (!last) return;
  if (run_handler_) run_handler_(handle(), RunEvent::kExit);
  run_exit_steps();
  backend_->quit();
}

void Runtime::run_exit_steps() {
  if (exit_steps_done_) return;
  // Set before the plugins run, so an exit step that reaches restart or window_closed does not run
  // the steps again.
  exit_steps_done_ = true;
  for (auto& plugin : plugins_) {
    Application app(shared_from_this());
    plugin->exit(app);
  }
}

void Runtime::restart() {
  run_exit_steps();
  auto error = os::restart_program(argv_);
  // Any return from restart_program is treated as a failure.
  fatal_exit("failed to restart the application: " + error.message);
}

Plugin* Runtime::find_plugin(std::string_view name) const {
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

std::optional<backend::LocalPage> Runtime::local_page(std::string_view uri) {
  if (!context_.assets) return std::nullopt;
  auto url = parse_url(uri);
  if (!url.ok()) return std::nullopt;
  auto key = local_asset_key(url.value());
  if (!key) return std::nullopt;
  auto bytes = context_.assets->read_asset(*key);
  if (!bytes) return std::nullopt;
  // The type comes from the decoded key: "/my%20file.png" gives "/my file.png", served as
  // image/png.
  return backend::LocalPage{std::move(*bytes), std::string(mime_type_for_key(*key))};
}

backend::WebProfile Runtime::web_profile() {
  backend::WebProfile profile = web_profile_paths(
      context_.config.identifier, [](const char* name) { return std::getenv(name); });
  if (profile.data.empty()) {
    std::fprintf(stderr, "no folder for the web view's data of \"%s\": nothing will be kept\n",
                 context_.config.identifier.c_str());
    return {};
  }
  // A failure on either folder gives the empty, ephemeral profile, even when the data folder was
  // made.
  for (const std::string* folder : {&profile.data, &profile.cache}) {
    if (auto made = make_private_folder(*folder); !made) {
      // The program still runs; it only cannot keep what the sites store.
      std::fprintf(stderr, "the web view's data cannot be kept: %s\n",
                   made.error().message.c_str());
      return {};
    }
  }
  return profile;
}

const IconImage* Runtime::default_window_icon() {
  const auto& icon = context_.default_window_icon;
  // The pixels must take exactly 4 bytes each, so a 16 by 16 icon needs 1024 bytes; the width is
  // taken as std::size_t so the product is computed in that type.
  if (!icon || icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != std::size_t{icon->width} * icon->height * 4) {
    return nullptr;
  }
  return &*icon;
}

WindowIconSizesLoader Runtime::default_window_icon_sizes() {
  return context_.default_window_icon_sizes;
}

}  // namespace tarp::detail
