// The application's public operations: builder, build, event loop, restart, plugins,
// capabilities, page commands and desktop services.
#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "runtime.hpp"
#include "tarp/commands.hpp"

namespace tarp {
namespace {

// Names of the platform's own modules; a plugin may not take them.
constexpr std::array<std::string_view, 10> kReservedPluginNames = {
    "core", "window", "webview", "app", "event", "menu", "path", "image", "resources", "tray"};

// Accepts only lower-case ASCII letters, digits and single hyphens between them: "tray-extra" and
// "v2" pass, while "Tray", "a--b", "-a", "a-" and "" fail.
bool is_plugin_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  char previous = 0;
  for (char c : name) {
    bool word_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word_char && c != '-') return false;
    // Two hyphens in a row would make an empty word, so they are refused.
    if (c == '-' && previous == '-') return false;
    previous = c;
  }
  return true;
}

}  // namespace

// The match is exact and case-sensitive. Upper-case spellings never reach this check through
// add_plugin, because is_plugin_name refuses them first.
bool is_reserved_plugin_name(std::string_view name) {
  return std::find(kReservedPluginNames.begin(), kReservedPluginNames.end(), name) !=
         kReservedPluginNames.end();
}

AppBuilder create_app_builder() {
  return AppBuilder();
}

// Checks run in a fixed order: null, then spelling, then reserved name, then duplicate. On any
// error the plugin was never moved, so it is destroyed when this call returns.
Result<Unit, AppError> add_plugin(AppBuilder& builder, std::unique_ptr<Plugin> plugin) {
  if (!plugin) return AppError{AppErrorKind::kInvalidPluginName, "no plugin given"};
  std::string name(plugin->name());
  if (!is_plugin_name(name)) {
    return AppError{
        AppErrorKind::kInvalidPluginName,
        "invalid plugin name \"" + name + "\": expected lower-case words joined by hyphens"};
  }
  if (is_reserved_plugin_name(name)) {
    return AppError{AppErrorKind::kReservedPluginName,
                    "the plugin name \"" + name + "\" is reserved by the platform"};
  }
  auto& plugins = detail::BuilderAccess::plugins(builder);
  // The duplicate search is linear over the plugins already added, comparing each one's name()
  // with the new one.
  for (const auto& p : plugins) {
    if (p->name() == name) {
      return AppError{AppErrorKind::kDuplicatePluginName,
                      "a plugin named \"" + name + "\" was added already"};
    }
  }
  // The plugin is stored only after every check has passed, so a refused plugin never reaches the
  // builder.
  plugins.push_back(std::move(plugin));
  return Unit{};
}

void set_setup_hook(AppBuilder& builder, SetupHook hook) {
  detail::BuilderAccess::setup_hook(builder) = std::move(hook);
}

Result<Application, AppError> build_application(AppBuilder&& builder, AppContext&& context,
                                                BackendChoice backend) {
  // A choice made without a loader has a null box; an empty BackendLoader is then passed on.
  const backend::LoaderBox* box = backend.loader();
  return backend::build_application_with(std::move(builder), std::move(context),
                                         box ? box->load : backend::BackendLoader{});
}

namespace backend {

BackendChoice choose_backend(BackendLoader loader) {
  return BackendChoice(std::make_shared<const LoaderBox>(LoaderBox{std::move(loader)}));
}

Result<Application, AppError> build_application_with(AppBuilder&& builder, AppContext&& context,
                                                     BackendLoader loader) {
  // The runtime is shared-owned. Runtime::emit needs weak_from_this, and handles and queued jobs
  // keep it through shared or weak pointers.
  auto runtime = std::make_shared<detail::Runtime>(std::move(context));
  runtime->take_builder(std::move(builder));
  // Plugins first: the first one may end a second start before the toolkit is loaded.
  if (auto set_up = runtime->set_up_plugins(); !set_up) return set_up.error();
  // This is reached only after every plugin has set up; a plugin failure returns before any
  // backend is started.
  if (auto started = runtime->start_backend(loader); !started) return started.error();
  return Application(std::move(runtime));
}

}  // namespace backend

void run_event_loop(Application&& app, RunEventHandler handler) {
  // Misuse ends the process instead of returning an error, since this call has no result to report
  // through.
  if (!app.valid() || !app.runtime().backend()) {
    detail::fatal_exit("the event loop cannot run: the application was not built");
  }
  // The application object goes away here; the runtime lives on in the loop.
  auto runtime = app.runtime_ptr();
  Application gone = std::move(app);
  (void)gone;
  runtime->run(std::move(handler));
}

void restart_application(const ApplicationHandle& app) {
  auto runtime = app.runtime_ptr();
  // On the main thread, or when there is no loop to post to, the restart is done directly on this
  // thread.
  if (runtime->on_main_thread() || !runtime->backend()) runtime->restart();
  // The plugins' exit steps belong on the main thread: the restart goes there, and this
  // thread waits until the new program takes the process over.
  runtime->backend()->post([runtime] { runtime->restart(); });
  // This thread sleeps forever, so the call never returns to its caller.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

const AppContext& app_context(const ApplicationHandle& app) {
  return app.runtime().context();
}

Plugin* find_plugin(const ApplicationHandle& app, std::string_view name) {
  return app.runtime().find_plugin(name);
}

Result<Unit, AclError> grant_capability(const ApplicationHandle& app,
                                        const CapabilityGrant& capability) {
  return app.runtime().context().authority.grant(capability);
}

bool on_main_thread(const ApplicationHandle& app) {
  return app.runtime().on_main_thread();
}

void run_on_main_thread(const ApplicationHandle& app, std::function<void()> job) {
  auto& runtime = app.runtime();
  // Runs the job inline when already on the main thread or when no backend exists. Otherwise it
  // posts the job and returns at once, without waiting for it.
  if (runtime.on_main_thread() || !runtime.backend()) return job();
  runtime.backend()->post(std::move(job));
}

void queue_on_event_loop(const ApplicationHandle& app,
                         std::function<void(const ApplicationHandle&)> job) {
  // The job holds no reference to the runtime while it waits, so a queued job keeps nothing
  // alive; it gets its handle back when it runs.
  std::weak_ptr<detail::Runtime> weak = app.runtime_ptr();
  app.runtime().queue_on_loop([weak, job = std::move(job)] {
    // If the runtime is gone by the time the job runs, the job is dropped without being called.
    if (auto runtime = weak.lock()) job(ApplicationHandle(std::move(runtime)));
  });
}

const std::vector<std::string>& launch_arguments(const ApplicationHandle& app) {
  return app.runtime().arguments();
}

Result<Unit, AppError> register_command(const ApplicationHandle& app, std::string command_key,
                                        CommandHandler handler) {
  return app.runtime().register_command(std::move(command_key), std::move(handler));
}

Result<Unit, AppError> open_with_default_handler(const ApplicationHandle& app,
                                                 std::string_view uri) {
  return app.runtime().open_with_default_handler(uri);
}

Result<Unit, AppError> claim_file_reveal(const ApplicationHandle& app) {
  return app.runtime().claim_file_reveal();
}

Result<Unit, AppError> reveal_file_in_folder(const ApplicationHandle& app,
                                             std::string_view abs_path) {
  auto& runtime = app.runtime();
  // The backend is checked before anything is scheduled, so a missing backend gives kNotRunning
  // instead of a failed call.
  if (!runtime.backend()) return AppError{AppErrorKind::kNotRunning, "no desktop backend"};
  return runtime.call_on_main([&]() -> Result<Unit, AppError> {
    auto done = runtime.backend()->reveal_file(abs_path);
    // Every backend failure becomes kFailed; only its message is kept.
    if (!done) return AppError{AppErrorKind::kFailed, done.error().message};
    return Unit{};
  });
}

Result<HttpResponse, AppError> send_http_request(const ApplicationHandle& app,
                                                 const HttpRequest& request) {
  auto& runtime = app.runtime();
  if (!runtime.backend()) return AppError{AppErrorKind::kNotRunning, "no desktop backend"};
  // The request runs synchronously on the calling thread, so on the main thread it would stall the
  // event loop.
  if (runtime.on_main_thread()) {
    return AppError{AppErrorKind::kFailed, "an HTTP request may not block the main thread"};
  }
  auto response = runtime.backend()->http_request(request);
  if (!response) return AppError{AppErrorKind::kFailed, response.error().message};
  return std::move(response).value();
}

Result<bool, AppError> run_message_dialog(const ApplicationHandle& app, MessageDialogSpec dialog) {
  auto& runtime = app.runtime();
  if (!runtime.backend()) return AppError{AppErrorKind::kNotRunning, "no desktop backend"};
  // future.get() below blocks until the loop answers. Waiting on the main thread would block the
  // very loop that must show the dialog.
  if (runtime.on_main_thread()) {
    return AppError{AppErrorKind::kFailed, "a dialog cannot be waited for on the main thread"};
  }
  // The answer comes back from the event loop; the backend keeps the callback until the
  // dialog closes, so the promise is shared with it.
  auto answer = std::make_shared<std::promise<Result<bool, AppError>>>();
  auto future = answer->get_future();
  runtime.backend()->post([&runtime, answer, dialog = std::move(dialog)]() mutable {
    // Modal to the window that has the focus, so that the dialog does not open behind it.
    std::optional<WindowId> parent;
    // The first window reporting focus becomes the parent. A failed focus query counts as not
    // focused, and with no focused window the dialog has no parent.
    for (const auto& window : runtime.windows()) {
      auto focused = runtime.backend()->is_focused(window.id);
      if (focused && *focused) {
        parent = window.id;
        break;
      }
    }
    // A promise may be given its value only once, and a second set_value throws. This flag makes
    // every call after the first do nothing.
    auto answered = std::make_shared<bool>(false);  // Main thread only.
    auto shown = runtime.backend()->show_message_dialog(std::move(dialog), parent,
                                                        [answer, answered](bool confirmed) {
                                                          if (std::exchange(*answered, true))
                                                            return;
                                                          answer->set_value(confirmed);
                                                        });
    // If the dialog could not be shown, the error is sent back instead, so the waiting thread
    // still wakes.
    if (!shown) {
      answer->set_value(AppError{AppErrorKind::kFailed,
                                 "the dialog could not be shown: " + shown.error().message});
    }
  });
  // This blocks until the dialog's callback or the error path above sets the promise.
  return future.get();
}

}  // namespace tarp
