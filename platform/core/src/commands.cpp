// Page commands: every call is checked against the access authority with the calling window's
// label and the address of its top-level page, and only then dispatched to its handler.
#include <cstdio>
#include <exception>

#include "runtime.hpp"
#include "tarp/url/checkers.hpp"

namespace tarp::detail {
namespace {

constexpr std::string_view kStartDragging = "plugin:window|start_dragging";
constexpr std::string_view kToggleMaximize = "plugin:window|internal_toggle_maximize";
constexpr std::string_view kSetBackgroundColor = "plugin:window|set_background_color";

// Scheme, host and port of two addresses are the same (non-special schemes included, whose
// origins the URL Standard makes opaque).
bool same_origin_tuple(const Url& a, const Url& b) {
  const auto port = [](const Url& url) { return url.port ? url.port : default_port(url.scheme); };
  return a.scheme == b.scheme && a.host == b.host && port(a) == port(b);
}

}  // namespace

std::optional<Rgba> parse_color(const nlohmann::json& value) {
  if (value.is_array()) {
    if (value.size() != 3 && value.size() != 4) return std::nullopt;
    std::uint8_t channel[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_number_integer()) return std::nullopt;
      auto v = value[i].get<std::int64_t>();
      if (v < 0 || v > 255) return std::nullopt;
      channel[i] = static_cast<std::uint8_t>(v);
    }
    return Rgba{channel[0], channel[1], channel[2], channel[3]};
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    std::uint8_t channel[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
      const char hi = text[1 + i * 2];
      const char lo = text[2 + i * 2];
      if (!checkers::is_ascii_hex_digit(hi) || !checkers::is_ascii_hex_digit(lo)) {
        return std::nullopt;
      }
      channel[i] =
          static_cast<std::uint8_t>(checkers::hex_value(hi) * 16 + checkers::hex_value(lo));
    }
    return Rgba{channel[0], channel[1], channel[2], channel[3]};
  }
  return std::nullopt;
}

void Runtime::register_window_commands() {
  // The window commands act on the window whose page called them.
  auto on_window = [this](auto op) {
    return [this, op](const CommandInvocation& call) -> Result<nlohmann::json, BoxedError> {
      if (!backend_) return BoxedError("the window is closed");
      auto done = op(*backend_, call.window.id(), call.args);
      if (!done) return BoxedError(done.error().message);
      return nlohmann::json(nullptr);
    };
  };
  commands_.emplace(kStartDragging,
                    on_window([](backend::Backend& b, WindowId id, const nlohmann::json&) {
                      return b.start_dragging(id);
                    }));
  commands_.emplace(kToggleMaximize,
                    on_window([](backend::Backend& b, WindowId id, const nlohmann::json&) {
                      return b.toggle_maximize(id);
                    }));
  commands_.emplace(
      kSetBackgroundColor,
      on_window([](backend::Backend& b, WindowId id,
                   const nlohmann::json& args) -> Result<Unit, backend::BackendError> {
        std::optional<Rgba> color;
        if (args.is_object() && args.contains("color")) color = parse_color(args["color"]);
        if (!color) {
          return backend::BackendError{
              backend::BackendErrorKind::kFailed,
              "invalid colour: expected [r, g, b, a] with values 0 to 255 or \"#rrggbb\""};
        }
        return b.set_background_color(id, *color);
      }));
}

Result<Unit, AppError> Runtime::register_command(std::string key, CommandHandler handler) {
  std::lock_guard lock(mutex_);
  if (!commands_.emplace(key, std::move(handler)).second) {
    return AppError{AppErrorKind::kDuplicateCommand, "command " + key + " is registered already"};
  }
  return Unit{};
}

std::vector<std::string> Runtime::command_keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  keys.reserve(commands_.size());
  for (const auto& [key, handler] : commands_) keys.push_back(key);
  return keys;
}

void Runtime::page_command(WindowId id, std::string command, nlohmann::json args,
                           std::string page_url, std::string shown_url, backend::PageReply reply) {
  // The command comes from the top frame's own script world; the address it names must be of
  // the page the view shows, or a document that is being replaced is speaking for the next.
  // A page whose address does not parse matches no capability; it is refused the same way.
  auto page = parse_url(page_url);
  auto shown = parse_url(shown_url);
  if (!page || !shown || !same_origin_tuple(page.value(), shown.value())) {
    return reply(BoxedError("the page that called " + command + " is no longer shown"));
  }
  auto window = window_by_id(id);
  if (!window) return reply(BoxedError("command " + command + " came from a closed window"));

  auto allowed =
      context_.authority.check(command, window->label, page.value(), is_local_page(page.value()));
  if (!allowed) return reply(BoxedError(allowed.error().message));

  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = commands_.find(command);
    if (found != commands_.end()) handler = found->second;
  }
  if (!handler) return reply(BoxedError("unknown command " + command));

  CommandInvocation call{handle(), WebWindow(handle(), window->id, window->label), command,
                         std::move(args)};
  Result<nlohmann::json, BoxedError> result = BoxedError();
  try {
    result = handler(call);
  } catch (const std::exception& e) {
    result = BoxedError("command " + command + " failed: " + e.what());
  }
  reply(std::move(result));
}

}  // namespace tarp::detail
