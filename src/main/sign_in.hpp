// The sign-in hand-off: a deep link "tolvaren://dang-nhap?ve=<ticket>" from the browser opens
// the service's ticket page in a window of the program.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarp/app.hpp"
#include "tarp/url.hpp"
#include "tarp/window.hpp"

namespace tolvaren {

inline constexpr std::string_view kDeepLinkScheme = "tolvaren";
inline constexpr std::string_view kSignInHost = "dang-nhap";
inline constexpr std::string_view kTicketKey = "ve";
inline constexpr std::string_view kHandoffPath = "/dang-nhap-app/nhan?ve=";
inline constexpr std::size_t kMaxTicketLength = 128;

// Whether `ticket` is a sign-in ticket: 1 to 128 ASCII letters, digits, "-" and "_".
bool is_sign_in_ticket(std::string_view ticket);

// The hand-off address of the first sign-in deep link in `links` that carries a valid ticket
// in its first "ve" pair: `service_url`, "/dang-nhap-app/nhan?ve=" and the ticket.
std::optional<tarp::Url> find_login_handoff_url_for(std::string_view service_url,
                                                    std::span<const tarp::Url> links);
// The same for the program's own service address.
std::optional<tarp::Url> find_login_handoff_url(std::span<const tarp::Url> links);

// The window that has the focus, in the platform's order; else the window "main"; else none.
std::optional<tarp::WebWindow> find_target_window(const tarp::ApplicationHandle& app);

// The listener of "deep-link://new-url": opens the hand-off address of a sign-in link in the
// window "main", else in the focused window, and brings that window to the front; with
// neither, in a new window. Links of other kinds do nothing.
void on_deep_link_urls(const tarp::ApplicationHandle& app, const std::vector<tarp::Url>& links);

// The second-start callback: brings the focused window, else "main", to the front (restored
// and focused, not shown or navigated). The arguments and directory are not used.
void on_second_instance(const tarp::ApplicationHandle& app, std::vector<std::string> arguments,
                        std::string working_directory);

}  // namespace tolvaren
