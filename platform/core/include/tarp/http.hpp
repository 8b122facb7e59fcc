// One HTTP exchange as the platform's HTTP client performs it: a request with its headers and
// the bounds of what it takes, and the response with its status, headers and body.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarp {

// The longest body a request takes unless it says otherwise: a body kept in memory is small.
inline constexpr std::uint64_t kDefaultMaxBodyBytes = std::uint64_t{1} << 20;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // In the order they are sent. A header named here replaces the client's own of that name.
  std::vector<std::pair<std::string, std::string>> headers;
  // Relaxations of the TLS checks, for test set-ups only: a certificate that does not name
  // the host, or any certificate at all.
  bool accept_invalid_hostnames = false;
  bool accept_invalid_certs = false;
  // The longest body taken, in bytes. A response that announces a longer one fails before any
  // of it is read, and one that sends more fails as soon as it has.
  std::uint64_t max_body_bytes = kDefaultMaxBodyBytes;
  // When set, the body of a response with a status of 200 to 299 is handed here piece by
  // piece as it arrives, in order, on the calling thread, and `HttpResponse::body` stays
  // empty; returning false ends the exchange, which then fails. The body of a response with
  // any other status is not read at all.
  std::function<bool(std::span<const std::uint8_t>)> receive_body;
};

struct HttpResponse {
  unsigned status = 0;
  std::string reason;  // The status line's reason phrase ("Not Found").
  std::vector<std::pair<std::string, std::string>> headers;
  // The length the response announced in "Content-Length", when it announced one for the
  // body as delivered (not for a body sent compressed).
  std::optional<std::uint64_t> content_length;
  // The body, unless the request gave it to `receive_body`.
  std::vector<std::uint8_t> body;
};

}  // namespace tarp
