/*
 * Turns sign-in deep links into the service's hand-off address and chooses a window to show it in.
 * sign_in_ticket filters a link by scheme, host and its first "ve" query pair, and
 * is_sign_in_ticket checks that pair's value. find_login_handoff_url_for then appends the value to
 * the service address. on_deep_link_urls and on_second_instance both use find_target_window to
 * bring an existing window to the front.
 */
#include "sign_in.hpp"

#include <string>
#include <utility>

#include "app_window.hpp"
#include "service_url.hpp"

namespace tolvaren {
namespace {

// Because only these characters pass, a ticket appended after "?ve=" needs no further escaping.
bool is_ticket_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The ticket of a sign-in deep link: the decoded value of its first "ve" pair, when valid.
std::optional<std::string> sign_in_ticket(const tarp::Url& link) {
  if (link.scheme != kDeepLinkScheme) return std::nullopt;
  if (!link.host || *link.host != kSignInHost) return std::nullopt;
  if (!link.query) return std::nullopt;
  for (auto& [name, value] : tarp::parse_query_pairs(*link.query)) {
    if (name != kTicketKey) continue;
    // Only the first "ve" pair counts, valid or not.
    if (!is_sign_in_ticket(value)) return std::nullopt;
    return std::move(value);
  }
  return std::nullopt;
}

}  // namespace

bool is_sign_in_ticket(std::string_view ticket) {
  // "abc-1_2" passes; an empty ticket, one of 129 characters, or "a b" fails.
  if (ticket.empty() || ticket.size() > kMaxTicketLength) return false;
  for (char c : ticket) {
    if (!is_ticket_char(c)) return false;
  }
  return true;
}

std::optional<tarp::Url> find_login_handoff_url_for(std::string_view service_url,
                                                    std::span<const tarp::Url> links) {
  for (const auto& link : links) {
    auto ticket = sign_in_ticket(link);
    if (!ticket) continue;
    auto handoff = tarp::parse_url(std::string(service_url) + std::string(kHandoffPath) + *ticket);
    if (!handoff) continue;
    return std::move(handoff).value();
  }
  return std::nullopt;
}

std::optional<tarp::Url> find_login_handoff_url(std::span<const tarp::Url> links) {
  return find_login_handoff_url_for(kTolvarenUrl, links);
}

std::optional<tarp::WebWindow> find_target_window(const tarp::ApplicationHandle& app) {
  auto windows = tarp::list_webview_windows(app);
  for (const auto& window : windows) {
    // A window whose focus query fails counts as not focused.
    auto focused = tarp::is_window_focused(window);
    if (focused && *focused) return window;
  }
  for (auto& window : windows) {
    if (window.label() == "main") return std::move(window);
  }
  return std::nullopt;
}

void on_deep_link_urls(const tarp::ApplicationHandle& app, const std::vector<tarp::Url>& links) {
  auto handoff = find_login_handoff_url(links);
  if (!handoff) return;
  // The order here is "main" first, then the focused window, which is the reverse of
  // find_target_window's preference.
  auto window = tarp::find_window_by_label(app, "main");
  if (!window) window = find_target_window(app);
  if (!window) {
    (void)build_app_window(app, std::move(*handoff), std::nullopt);
    return;
  }
  // Each step is tried whatever became of the one before.
  (void)tarp::navigate_webview(*window, *handoff);
  (void)tarp::unminimize_window(*window);
  (void)tarp::show_window(*window);
  (void)tarp::focus_window(*window);
}

void on_second_instance(const tarp::ApplicationHandle& app, std::vector<std::string> arguments,
                        std::string working_directory) {
  (void)arguments;
  (void)working_directory;
  auto window = find_target_window(app);
  if (!window) return;
  (void)tarp::unminimize_window(*window);
  (void)tarp::focus_window(*window);
}

}  // namespace tolvaren
