// The address policy of the application window: which addresses stay inside a window and
// which go to the default browser. Decisions only; the handlers that act on them are in
// window_handlers.hpp.
#pragma once

#include <array>
#include <string_view>

#include "tarp/url.hpp"
#include "tarp/window.hpp"  // the local page scheme and host

namespace tolvaren {

// Schemes that always stay inside the window, whatever the address holds.
inline constexpr std::array<std::string_view, 3> kAlwaysAllowedSchemes = {"blob", "data", "about"};

// Outside services whose pages (and those of any subdomain) stay inside the window: the video
// services' own and delivery domains and the hosted back-end's project domain.
inline constexpr std::array<std::string_view, 8> kAllowedServiceHosts = {
    "cloudflarestream.com",  // video service
    "videodelivery.net",     // its delivery domain
    "youtube.com",           // video site
    "youtube-nocookie.com",  // its privacy-enhanced embedding domain
    "ytimg.com",             // its image domain
    "supabase.co",           // hosted back-end projects
    "vimeo.com",             // second video site
    "vimeocdn.com",          // its content delivery domain
};

// The site's sign-in start page: always opened in the default browser, so that the user signs
// in there and the sign-in comes back by deep link.
inline constexpr std::string_view kSignInStartPath = "/dang-nhap-app/bat-dau";

// What the navigation handler does with an address.
enum class NavigationVerdict {
  kLoad,           // the web view loads it
  kOpenInBrowser,  // the load is cancelled and the address goes to the default handler
};

// Writes "TOLVAREN_URL không phải địa chỉ hợp lệ: " and the parser's message to standard error
// and ends the process at once. A service address that does not parse leaves no address
// decision that could be made safely.
[[noreturn]] void stop_on_invalid_service_url(const tarp::UrlError& error);

// The policy on one address against the service address `service_url` (its text, parsed
// again on every call; a text that does not parse stops the process).
bool is_allowed_url_for(std::string_view service_url, const tarp::Url& address);

// The navigation decision against the service address `service_url`: the sign-in start page
// of the service origin goes to the browser, otherwise the policy decides.
NavigationVerdict decide_navigation(std::string_view service_url, const tarp::Url& address);

// The policy against the build's service address `kTolvarenUrl`.
bool is_allowed_url(const tarp::Url& address);

}  // namespace tolvaren
