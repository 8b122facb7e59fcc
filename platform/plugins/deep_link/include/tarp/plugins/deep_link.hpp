// The deep-link plugin: addresses of the application's own schemes that the program is started
// with, or that a later start hands over, and the event "deep-link://new-url" for the latter.
// The schemes come from the "deep-link" plugin settings: {"desktop": {"schemes": [...]}}.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/events.hpp"
#include "tarp/plugin.hpp"
#include "tarp/result.hpp"
#include "tarp/url.hpp"

namespace tarp {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

enum class DeepLinkErrorKind {
  kNotSetUp,  // The application has no deep-link plugin.
};
using DeepLinkError = Error<DeepLinkErrorKind>;

// The plugin named "deep-link".
std::unique_ptr<Plugin> init_deep_link_plugin();

// The schemes of the plugin settings, in lower case; unusable entries are passed over.
std::vector<std::string> deep_link_schemes(const nlohmann::json& settings);

// The link of a command line (program path first): its one and only argument after the
// program path, when that parses as an absolute address of one of `schemes`.
std::optional<Url> deep_link_of_arguments(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& schemes);

// The links the process was started with, or nothing when it was started without one.
[[nodiscard]] Result<std::optional<std::vector<Url>>, DeepLinkError> get_launch_deep_links(
    const ApplicationHandle& app);

// Listens for "deep-link://new-url": `listener` gets the addresses of each event on the main
// thread. A payload that is not a JSON array of strings that all parse as absolute addresses
// is dropped, and the listener does not run.
[[nodiscard]] Result<EventListenerId, DeepLinkError> listen_deep_links(
    const ApplicationHandle& app, std::function<void(std::vector<Url>)> listener);

// A later start's arguments (program path first): when they hold a link as
// `deep_link_of_arguments` reads it, it becomes the current link and "deep-link://new-url" is
// emitted with it. Any other argument list raises no event.
void forward_args_to_deep_links(const ApplicationHandle& app,
                                const std::vector<std::string>& arguments);

}  // namespace tarp
