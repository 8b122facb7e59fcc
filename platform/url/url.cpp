// The URL serialiser, the URL API's getters, origins and default ports.
#include "tarp/url.hpp"

#include <string>

#include "percent_encode.hpp"
#include "tarp/url/checkers.hpp"

namespace tarp {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const {
  return checkers::is_special_scheme(scheme);
}

std::string Url::href() const {
  std::string out;
  std::size_t size = scheme.size() + 3 + username.size() + password.size() + 2 +
                     (host ? host->size() : 0) + 6 + (query ? query->size() + 1 : 0) +
                     (fragment ? fragment->size() + 1 : 0);
  for (const auto& segment : path) size += segment.size() + 1;
  out.reserve(size);
  out.append(scheme).push_back(':');
  if (host) {
    out.append("//");
    if (!username.empty() || !password.empty()) {
      out.append(username);
      if (!password.empty()) out.append(":").append(password);
      out.push_back('@');
    }
    out.append(*host);
    if (port) out.append(":").append(std::to_string(*port));
  }
  // "If url's host is null, url does not have an opaque path, url's path's size is greater
  // than 1, and url's path[0] is the empty string, then append U+002F (/) followed by U+002E (.)
  // to output." Without it, "//" at the start of the path would read back as a host.
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out.append("/.");
  out.append(pathname());
  if (query) out.append("?").append(*query);
  if (fragment) out.append("#").append(*fragment);
  return out;
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host.value_or(std::string{});
}

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : std::string{};
}

std::string Url::pathname() const {
  if (has_opaque_path) return path.empty() ? std::string{} : path[0];
  std::string out;
  for (const auto& segment : path) out.append("/").append(segment);
  return out;
}

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : std::string{};
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string{};
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) out.append(":").append(std::to_string(*port));
  return out;
}

bool operator==(const Origin& a, const Origin& b) {
  if (a.opaque || b.opaque) return false;
  const auto effective_port = [](const Origin& o) {
    return o.port ? o.port : default_port(o.scheme);
  };
  return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

Origin url_origin(const Url& url) {
  if (url.scheme == "blob") {
    // "Let pathURL be the result of parsing the result of URL path serializing url. If pathURL
    // is failure, then return a new opaque origin. If pathURL's scheme is "http" or "https",
    // then return pathURL's origin."
    auto inner = parse_url(url.pathname());
    if (inner.ok() && (inner->scheme == "http" || inner->scheme == "https")) {
      return url_origin(*inner);
    }
    return Origin{};
  }
  if (url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss" ||
      url.scheme == "ftp") {
    return Origin{false, url.scheme, url.host.value_or(std::string{}), url.port};
  }
  // "file" origins are left to implementations; like browsers, this one makes them opaque.
  return Origin{};
}

std::optional<std::string> url_host(const Url& url) {
  return url.host;
}

std::string url_path(const Url& url) {
  return url.pathname();
}

std::optional<std::string> url_query(const Url& url) {
  return url.query;
}

std::string percent_decode(std::string_view input) {
  return url_detail::percent_decode(input);
}

}  // namespace tarp
