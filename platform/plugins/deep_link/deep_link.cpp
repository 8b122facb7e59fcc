// The deep-link plugin: the launch link from the command line, links handed over by later
// starts, and the listener wrapper that turns an event's payload back into addresses.
#include "tarp/plugins/deep_link.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "tarp/context.hpp"

namespace tarp {
namespace {

// Folds only the bytes 'A' to 'Z'; every other byte, including each byte of a multi-byte UTF-8
// letter, is kept as it is, so "MyApp" becomes "myapp".
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Set-up reads the schemes and the launch link once. After that, only set_current changes state,
// and only current_; launch_ keeps what set-up stored. The mutex guards launch_ and current_.
// schemes_ is read without it because only setup writes it.
class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }

  Result<Unit, BoxedError> setup(Application& app) override {
    const auto& plugins = app_context(app).config.plugins;
    // With no settings under the plugin's own name, schemes_ stays empty. No argument can then
    // match in deep_link_of_arguments, so no launch link or forwarded link is ever recorded.
    if (auto found = plugins.find(name()); found != plugins.end()) {
      schemes_ = deep_link_schemes(found->second);
    }
    if (auto link = deep_link_of_arguments(launch_arguments(app), schemes_)) {
      std::lock_guard lock(mutex_);
      // The single launch link is wrapped in a vector so it has the same shape as current_ and as
      // an event's list of links.
      launch_ = std::vector<Url>{*link};
      // current_ starts out equal to the launch link, so until a later start hands one over, the
      // most recent links are the launch links.
      current_ = launch_;
    }
    return Unit{};
  }

  const std::vector<std::string>& schemes() const { return schemes_; }

  // Returns a copy made under the lock, so a caller never sees launch_ half written.
  std::optional<std::vector<Url>> launch() const {
    std::lock_guard lock(mutex_);
    return launch_;
  }

  void set_current(std::vector<Url> links) {
    std::lock_guard lock(mutex_);
    current_ = std::move(links);
  }

 private:
  std::vector<std::string> schemes_;  // Written once in set-up.
  mutable std::mutex mutex_;
  std::optional<std::vector<Url>> launch_;
  std::optional<std::vector<Url>> current_;  // The most recent links.
};

// dynamic_cast gives nullptr when whatever is registered as "deep-link" is not this class, and
// callers treat that the same as an application without the plugin.
DeepLinkPlugin* plugin_of(const ApplicationHandle& app) {
  if (!app.valid()) return nullptr;
  return dynamic_cast<DeepLinkPlugin*>(find_plugin(app, "deep-link"));
}

DeepLinkError not_set_up() {
  return DeepLinkError{DeepLinkErrorKind::kNotSetUp, "the deep-link plugin is not set up"};
}

// The addresses of an event's payload, or nothing when any part of it is unusable.
std::optional<std::vector<Url>> payload_links(const nlohmann::json& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::vector<Url> links;
  links.reserve(payload.size());
  for (const auto& item : payload) {
    if (!item.is_string()) return std::nullopt;
    auto parsed = parse_url(item.get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    links.push_back(std::move(parsed).value());
  }
  return links;
}

}  // namespace

std::unique_ptr<Plugin> init_deep_link_plugin() {
  return std::make_unique<DeepLinkPlugin>();
}

std::vector<std::string> deep_link_schemes(const nlohmann::json& settings) {
  std::vector<std::string> schemes;
  if (!settings.is_object()) return schemes;
  auto desktop = settings.find("desktop");
  if (desktop == settings.end()) return schemes;
  // One entry or a list of entries, each with its "schemes".
  const nlohmann::json entries = desktop->is_array() ? *desktop : nlohmann::json::array({*desktop});
  // A single "desktop" object is wrapped in a one-element array, so this loop handles both forms
  // the same way.
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto listed = entry.find("schemes");
    if (listed == entry.end() || !listed->is_array()) continue;
    for (const auto& scheme : *listed) {
      if (!scheme.is_string() || scheme.get_ref<const std::string&>().empty()) continue;
      std::string lower = lower_ascii(scheme.get<std::string>());
      // Duplicates are checked after lowercasing, so ["MyApp", "myapp"] yields one "myapp"; the
      // order of first appearance is kept.
      if (std::find(schemes.begin(), schemes.end(), lower) == schemes.end()) {
        schemes.push_back(std::move(lower));
      }
    }
  }
  return schemes;
}

std::optional<Url> deep_link_of_arguments(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& schemes) {
  // Only the program path plus exactly one argument qualifies, so a start with a flag and a link
  // yields no link.
  if (arguments.size() != 2) return std::nullopt;
  auto parsed = parse_url(arguments[1]);
  if (!parsed) return std::nullopt;
  if (std::find(schemes.begin(), schemes.end(), parsed->scheme) == schemes.end()) {
    return std::nullopt;
  }
  return std::move(parsed).value();
}

Result<std::optional<std::vector<Url>>, DeepLinkError> get_launch_deep_links(
    const ApplicationHandle& app) {
  auto* plugin = plugin_of(app);
  if (!plugin) return not_set_up();
  return plugin->launch();
}

Result<EventListenerId, DeepLinkError> listen_deep_links(
    const ApplicationHandle& app, std::function<void(std::vector<Url>)> listener) {
  // The plugin is checked only when the listener is registered; the wrapper passes each payload
  // through payload_links and drops unusable ones.
  if (!plugin_of(app)) return not_set_up();
  return listen_event(app, std::string(kDeepLinkEvent),
                      [listener = std::move(listener)](const nlohmann::json& payload) {
                        if (auto links = payload_links(payload)) listener(std::move(*links));
                      });
}

void forward_args_to_deep_links(const ApplicationHandle& app,
                                const std::vector<std::string>& arguments) {
  auto* plugin = plugin_of(app);
  if (!plugin) return;
  auto link = deep_link_of_arguments(arguments, plugin->schemes());
  if (!link) return;
  // The text is taken before the link is moved into set_current, because *link is moved from after
  // that call.
  const std::string text = link->href();
  plugin->set_current({std::move(*link)});
  emit_event(app, std::string(kDeepLinkEvent), nlohmann::json::array({text}));
}

}  // namespace tarp
