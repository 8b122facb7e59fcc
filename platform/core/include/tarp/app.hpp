// The application: a builder that collects plugins and the setup hook, the built application
// that owns the desktop backend, and the handle through which every callback reaches it.
//
// Start-up order: `create_app_builder`, `add_plugin` (any number), `set_setup_hook`,
// `build_application` (sets the plugins up in order, then loads the desktop backend), and
// `run_event_loop` (runs the setup hook once the loop is ready and never returns: the process
// exits with code 0 after the last window has closed).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarp/acl.hpp"
#include "tarp/http.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"

namespace tarp {

struct AppContext;  // tarp/context.hpp

namespace detail {
class Runtime;
struct BuilderAccess;
}  // namespace detail

enum class AppErrorKind {
  kReservedPluginName,   // The platform keeps this plugin name for itself.
  kDuplicatePluginName,  // Another plugin of the builder has this name.
  kInvalidPluginName,    // Empty, or not lower-case words joined by hyphens.
  kPluginSetupFailed,    // A plugin's set-up returned an error (the message names it).
  kBackendLoadFailed,    // The desktop backend module could not be loaded.
  kBackendInitFailed,    // The desktop backend refused to start.
  kDuplicateCommand,     // A page command of this key is registered already.
  kNotRunning,           // The application has no desktop backend (yet, or any more).
  kFailed,               // A desktop service failed (the message says why).
};
using AppError = Error<AppErrorKind>;

// Plugin names the platform keeps for its own modules.
bool is_reserved_plugin_name(std::string_view name);

// A cheap, copyable reference to the running application. Copying is thread-safe. Operations
// that touch windows or the desktop run on the main thread: called from another thread they
// are handed to it and waited for.
class ApplicationHandle {
 public:
  ApplicationHandle() = default;  // Refers to no application.
  explicit ApplicationHandle(std::shared_ptr<detail::Runtime> runtime)
      : runtime_(std::move(runtime)) {}

  bool valid() const { return runtime_ != nullptr; }
  detail::Runtime& runtime() const { return *runtime_; }
  const std::shared_ptr<detail::Runtime>& runtime_ptr() const { return runtime_; }

 private:
  std::shared_ptr<detail::Runtime> runtime_;
};

// The built application. Move-only; it is itself a handle, so every operation that takes an
// `ApplicationHandle` takes the application too.
class Application : public ApplicationHandle {
 public:
  explicit Application(std::shared_ptr<detail::Runtime> runtime)
      : ApplicationHandle(std::move(runtime)) {}
  Application(Application&&) = default;
  Application& operator=(Application&&) = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  ApplicationHandle handle() const { return ApplicationHandle(runtime_ptr()); }
};

using SetupHook = std::function<Result<Unit, BoxedError>(Application&)>;

// Collects plugins and the setup hook until `build_application` consumes it.
class AppBuilder {
 public:
  AppBuilder() = default;
  AppBuilder(AppBuilder&&) = default;
  AppBuilder& operator=(AppBuilder&&) = default;
  AppBuilder(const AppBuilder&) = delete;
  AppBuilder& operator=(const AppBuilder&) = delete;

  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

 private:
  friend struct detail::BuilderAccess;

  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_hook_;
};

AppBuilder create_app_builder();

// Adds a plugin; plugins are set up in the order they are added. Refuses a reserved name
// ("core", "window", "webview", ...), a name already taken and an empty or malformed name.
[[nodiscard]] Result<Unit, AppError> add_plugin(AppBuilder& builder,
                                                std::unique_ptr<Plugin> plugin);

// The hook runs once, on the main thread, when the event loop is ready. An error from it is
// fatal: "Failed to setup app: " and the error go to standard error and the process ends.
void set_setup_hook(AppBuilder& builder, SetupHook hook);

namespace backend {
struct LoaderBox;  // The backend seam's way of making a backend (tarp/backend/backend.hpp).
}  // namespace backend

// Which desktop backend `build_application` starts. The default is the module beside the
// program; tests choose another one through the backend seam (`backend::choose_backend`).
class BackendChoice {
 public:
  BackendChoice() = default;
  explicit BackendChoice(std::shared_ptr<const backend::LoaderBox> loader)
      : loader_(std::move(loader)) {}
  // Null for the module beside the program.
  const backend::LoaderBox* loader() const { return loader_.get(); }

 private:
  std::shared_ptr<const backend::LoaderBox> loader_;
};

// Sets every plugin up in registration order, then loads the desktop backend module
// ("libtarp-gtk.so" beside the program, or the one `backend` chooses) and starts it. The
// context moves into the application.
[[nodiscard]] Result<Application, AppError> build_application(AppBuilder&& builder,
                                                              AppContext&& context,
                                                              BackendChoice backend = {});

enum class RunEvent {
  kReady,  // The loop is ready and the setup hook has run.
  kExit,   // The last window has closed; the plugins' exit steps follow.
};
using RunEventHandler = std::function<void(const ApplicationHandle&, RunEvent)>;

// Runs the event loop on the calling (main) thread. Never returns: after the last window has
// closed, every plugin's exit step runs in order and the process exits with code 0.
[[noreturn]] void run_event_loop(Application&& app, RunEventHandler handler = {});

// Runs every plugin's exit step on the main thread, then starts the program anew with its
// original arguments in place of this process; called from another thread, it hands the
// restart to the main thread and waits. Never returns: when the new start fails, the process
// ends with the fatal report.
[[noreturn]] void restart_application(const ApplicationHandle& app);

// The context the application was built from. Read-only apart from its access authority.
const AppContext& app_context(const ApplicationHandle& app);

// The plugin of that name, or nullptr. The application owns it for the whole run.
Plugin* find_plugin(const ApplicationHandle& app, std::string_view name);

// Adds a run-time capability to the application's access authority.
[[nodiscard]] Result<Unit, AclError> grant_capability(const ApplicationHandle& app,
                                                      const CapabilityGrant& capability);

// Whether the caller runs on the application's main thread.
bool on_main_thread(const ApplicationHandle& app);

// Runs `job` on the main thread: at once when called there, else queued to the event loop.
// Without a desktop backend (while the plugins set up, before it is loaded) there is no event
// loop to queue to, and `job` runs at once on the calling thread.
void run_on_main_thread(const ApplicationHandle& app, std::function<void()> job);

// Runs `job` on the main thread from the event loop, never inside this call. Jobs queued
// before the setup hook has run wait for it and then run in the order queued, together with
// the events emitted meanwhile. Safe from any thread. The job gets the application's handle.
void queue_on_event_loop(const ApplicationHandle& app,
                         std::function<void(const ApplicationHandle&)> job);

// The arguments the process was started with, program path first.
const std::vector<std::string>& launch_arguments(const ApplicationHandle& app);

// ---------------------------------------------------------------------------------------------
// Desktop services of the backend

// Hands `uri` to the system's default handler for its scheme (the default browser for web
// addresses). Synchronous.
[[nodiscard]] Result<Unit, AppError> open_with_default_handler(const ApplicationHandle& app,
                                                               std::string_view uri);

// Whether a file may be shown in its folder now. While a window's download handler runs, the
// window's page gets this at most once a second, so that a page starting downloads by the
// dozen does not open the file manager as often; at any other time the answer is yes.
[[nodiscard]] Result<Unit, AppError> claim_file_reveal(const ApplicationHandle& app);

// Shows the file at the absolute path `abs_path` selected in its folder.
[[nodiscard]] Result<Unit, AppError> reveal_file_in_folder(const ApplicationHandle& app,
                                                           std::string_view abs_path);

// Sends one HTTP request with the system's proxy settings and certificate store and gives the
// whole response. Blocks the calling thread, which must not be the main thread: the event loop
// goes on meanwhile. Only a failed exchange is an error; any status is a response.
[[nodiscard]] Result<HttpResponse, AppError> send_http_request(const ApplicationHandle& app,
                                                               const HttpRequest& request);

enum class MessageSeverity { kInfo, kWarning, kError };

// A native message dialog with one confirming button and, optionally, a cancelling one.
struct MessageDialogSpec {
  std::string title;
  std::string message;
  MessageSeverity severity = MessageSeverity::kInfo;
  std::string confirm_label;                // "OK"
  std::optional<std::string> cancel_label;  // None: the dialog has the one button.
};

// Shows the dialog, modal to the focused window of the application when one has the focus,
// and blocks the calling thread until it is closed: true when the confirming button was
// chosen, false for any other way of closing. Refused on the main thread, which must keep the
// event loop running while the dialog is open.
[[nodiscard]] Result<bool, AppError> run_message_dialog(const ApplicationHandle& app,
                                                        MessageDialogSpec dialog);

}  // namespace tarp
