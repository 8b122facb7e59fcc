#include "tarp/plugins/window_state.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "placement.hpp"
#include "replace_file.hpp"
#include "state_file.hpp"
#include "tarp/app.hpp"
#include "tarp/commands.hpp"
#include "tarp/context.hpp"
#include "tarp/window.hpp"
#include "user_folder.hpp"

namespace tarp {
namespace {

using saved_state::SavedWindow;
using saved_state::SavedWindows;

constexpr std::string_view kFilenameCommand = "plugin:window-state|filename";
constexpr std::string_view kRestoreCommand = "plugin:window-state|restore_state";
constexpr std::string_view kSaveCommand = "plugin:window-state|save_window_state";

// The file holds a few windows, a few hundred bytes each; anything larger is not this
// program's and is not worth the time to read it.
constexpr std::size_t kMaxStateFileSize = 1 << 20;

// A note for whoever reads standard error; the window state is never worth stopping for.
void note(const std::string& text) {
  std::fprintf(stderr, "window-state: %s\n", text.c_str());
}

// The flags a page command names, limited to the known kinds; `fallback` when it names none.
WindowStateFlags flags_argument(const nlohmann::json& args, WindowStateFlags fallback) {
  if (!args.is_object() || !args.contains("flags") || !args["flags"].is_number_unsigned()) {
    return fallback;
  }
  return static_cast<WindowStateFlags>(args["flags"].get<std::uint64_t>() &
                                       static_cast<std::uint64_t>(WindowStateFlags::kAll));
}

class WindowStatePlugin final : public Plugin {
 public:
  WindowStatePlugin(std::string file_name, WindowStateFlags flags)
      : file_name_(std::move(file_name)), flags_(flags & WindowStateFlags::kAll) {}

  std::string_view name() const override { return "window-state"; }

  Result<Unit, BoxedError> setup(Application& app) override {
    locate(app);
    load();
    for (auto [key, handler] : {std::pair{kFilenameCommand, &WindowStatePlugin::filename_command},
                                std::pair{kRestoreCommand, &WindowStatePlugin::restore_command},
                                std::pair{kSaveCommand, &WindowStatePlugin::save_command}}) {
      auto registered = register_command(
          app, std::string(key),
          [this, handler](const CommandInvocation& call) { return (this->*handler)(call); });
      if (!registered) return BoxedError(registered.error());
    }
    return Unit{};
  }

  void prepare_window(Application& app, WindowBuilder& builder) override {
    std::optional<SavedWindow> saved = entry(builder.settings.label);
    if (!saved) return;
    const auto monitors = monitor_work_areas(app);
    apply_window_placement(builder, saved_state::restore_placement(*saved, flags_, monitors,
                                                                   builder.settings.inner_size,
                                                                   builder.settings.min_size));
  }

  void window_closed(Application&, std::string_view label, const WindowState& state) override {
    std::lock_guard lock(mutex_);
    auto before = entry_locked(label);
    this_run_.insert_or_assign(std::string(label),
                               saved_state::capture_state(state, before, flags_));
  }

  void exit(Application& app) override {
    if (!path_) return;
    if (auto saved = save(app, flags_); !saved) note(saved.error().message());
  }

 private:
  void locate(const ApplicationHandle& app) {
    const std::string& identifier = app_context(app).config.identifier;
    // An application without an identifier has no folder of its own, and keeps no file.
    if (identifier.empty()) return;
    if (identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos ||
        file_name_.empty() || file_name_.find('/') != std::string::npos) {
      note("no state file: the application identifier or the file name is not a plain name");
      return;
    }
    auto folder = saved_state::user_config_folder();
    if (!folder) {
      note("no state file: " + folder.error().message);
      return;
    }
    path_ = folder.value() / identifier / file_name_;
  }

  // The readable entries of the file now, or nothing when it cannot be read; each problem is
  // noted once.
  std::optional<SavedWindows> read_file(bool report) const {
    if (!path_) return std::nullopt;
    auto text = saved_state::read_small_file(*path_, kMaxStateFileSize);
    if (!text) {
      using saved_state::FileErrorKind;
      const FileErrorKind kind = text.error().kind;
      if (kind == FileErrorKind::kNotFound) return SavedWindows{};
      if (report) {
        note(text.error().message + "; starting without saved window state" +
             (kind == FileErrorKind::kFailed ? ""
                                             : ", and a file replaces it when the program ends"));
      }
      return std::nullopt;
    }
    auto parsed = saved_state::parse_state_file(text.value());
    if (report) {
      for (const auto& problem : parsed.problems) {
        note(path_->string() + ": " + problem + "; it is replaced when the program ends");
      }
    }
    return std::move(parsed.windows);
  }

  void load() {
    std::lock_guard lock(mutex_);
    if (auto windows = read_file(/*report=*/true)) loaded_ = std::move(*windows);
  }

  std::optional<SavedWindow> entry(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return entry_locked(label);
  }

  std::optional<SavedWindow> entry_locked(std::string_view label) const {
    if (auto found = this_run_.find(label); found != this_run_.end()) return found->second;
    if (auto found = loaded_.find(label); found != loaded_.end()) return found->second;
    return std::nullopt;
  }

  // Writes the state of every window of this run: those that closed and those still open. The
  // entries of other labels are kept as the file holds them now (another run may have written
  // since this one read it), or as they were read at the start when it cannot be read now.
  Result<Unit, BoxedError> save(const ApplicationHandle& app, WindowStateFlags flags) {
    // The open windows' state comes from the main thread: ask before taking the lock.
    std::vector<std::pair<std::string, WindowState>> open;
    for (const auto& window : list_webview_windows(app)) {
      if (auto state = window_state(window)) open.emplace_back(window.label(), state.value());
    }

    std::lock_guard lock(mutex_);
    if (!path_) return BoxedError("the state file has no place");
    SavedWindows windows = read_file(/*report=*/false).value_or(loaded_);
    for (const auto& [label, saved] : this_run_) windows.insert_or_assign(label, saved);
    for (const auto& [label, state] : open) {
      windows.insert_or_assign(label,
                               saved_state::capture_state(state, entry_locked(label), flags));
    }
    auto replaced = saved_state::replace_file(*path_, saved_state::format_state_file(windows));
    if (!replaced) return BoxedError("cannot save the window state: " + replaced.error().message);
    return Unit{};
  }

  Result<nlohmann::json, BoxedError> filename_command(const CommandInvocation&) {
    return nlohmann::json(file_name_);
  }

  Result<nlohmann::json, BoxedError> save_command(const CommandInvocation& call) {
    if (auto saved = save(call.app, flags_argument(call.args, flags_)); !saved) {
      return saved.error();
    }
    return nlohmann::json(nullptr);
  }

  Result<nlohmann::json, BoxedError> restore_command(const CommandInvocation& call) {
    std::string label = call.window.label();
    if (call.args.is_object() && call.args.contains("label")) {
      if (!call.args["label"].is_string()) return BoxedError("\"label\" must be a string");
      label = call.args["label"].get<std::string>();
    }
    auto window = find_window_by_label(call.app, label);
    if (!window) return BoxedError("no open window is labelled " + label);
    auto saved = entry(label);
    if (!saved) return nlohmann::json(nullptr);  // Nothing saved: the window stays as it is.
    auto now = window_state(*window);
    if (!now) return BoxedError(now.error());
    const auto placement = saved_state::restore_placement(*saved, flags_argument(call.args, flags_),
                                                          monitor_work_areas(call.app),
                                                          now.value().inner_size, LogicalSize{});
    if (auto placed = place_window(*window, placement); !placed) return BoxedError(placed.error());
    return nlohmann::json(nullptr);
  }

  const std::string file_name_;
  const WindowStateFlags flags_;
  std::optional<std::filesystem::path> path_;  // Set in the set-up; nothing is saved without.

  mutable std::mutex mutex_;  // Guards the maps below.
  SavedWindows loaded_;       // The readable entries of the file at the start.
  SavedWindows this_run_;     // The windows of this run that have closed.
};

}  // namespace

std::unique_ptr<Plugin> init_window_state_plugin(std::string file_name, WindowStateFlags flags) {
  return std::make_unique<WindowStatePlugin>(std::move(file_name), flags);
}

}  // namespace tarp
