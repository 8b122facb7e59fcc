#include "address_policy.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "service_url.hpp"
#include "tarp/os.hpp"

namespace tolvaren {
namespace {

// The service address, parsed from its text for this one decision.
tarp::Url parse_service_url(std::string_view service_url) {
  auto parsed = tarp::parse_url(service_url);
  if (!parsed) stop_on_invalid_service_url(parsed.error());
  return std::move(parsed).value();
}

// The host is the name itself or any subdomain of it: "." + name at the end.
bool host_matches(std::string_view host, std::string_view name) {
  if (host == name) return true;
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

bool is_allowed_under(const tarp::Url& service, const tarp::Url& address) {
  const std::string_view scheme = address.scheme;
  if (scheme == tarp::kLocalPageScheme ||
      std::find(kAlwaysAllowedSchemes.begin(), kAlwaysAllowedSchemes.end(), scheme) !=
          kAlwaysAllowedSchemes.end()) {
    return true;
  }
  if (scheme != "http" && scheme != "https") return false;

  if (tarp::url_origin(address) == tarp::url_origin(service)) return true;

  // Hosts are compared in the parser's normal form (lower case, ASCII), port aside. Where the
  // platform serves its built-in pages under the local page host over web addresses too, that
  // host is its own; elsewhere the name belongs to whatever local process answers it.
  const std::optional<std::string> host = tarp::url_host(address);
  if (host && !tarp::kLocalPageWebHost.empty() && *host == tarp::kLocalPageWebHost) return true;
  if (!host) return false;
  return std::any_of(kAllowedServiceHosts.begin(), kAllowedServiceHosts.end(),
                     [&](std::string_view name) { return host_matches(*host, name); });
}

}  // namespace

void stop_on_invalid_service_url(const tarp::UrlError& error) {
  const std::string message = "TOLVAREN_URL không phải địa chỉ hợp lệ: " + error.message + "\n";
  std::fputs(message.c_str(), stderr);
  tarp::os::end_process(tarp::os::ProcessEnd::kDefect);
}

bool is_allowed_url_for(std::string_view service_url, const tarp::Url& address) {
  return is_allowed_under(parse_service_url(service_url), address);
}

NavigationVerdict decide_navigation(std::string_view service_url, const tarp::Url& address) {
  const tarp::Url service = parse_service_url(service_url);
  // Only the path counts: a query or fragment still means the sign-in start page, a trailing
  // slash does not.
  if (tarp::url_origin(address) == tarp::url_origin(service) &&
      tarp::url_path(address) == kSignInStartPath) {
    return NavigationVerdict::kOpenInBrowser;
  }
  return is_allowed_under(service, address) ? NavigationVerdict::kLoad
                                            : NavigationVerdict::kOpenInBrowser;
}

bool is_allowed_url(const tarp::Url& address) {
  return is_allowed_url_for(kTolvarenUrl, address);
}

}  // namespace tolvaren
