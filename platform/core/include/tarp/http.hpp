// One HTTP exchange as the platform's HTTP client performs it: a request with its headers, and
// the response with its status, headers and whole body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarp {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // In the order they are sent. A header named here replaces the client's own of that name.
  std::vector<std::pair<std::string, std::string>> headers;
  // Relaxations of the TLS checks, for test set-ups only: a certificate that does not name
  // the host, or any certificate at all.
  bool accept_invalid_hostnames = false;
  bool accept_invalid_certs = false;
};

struct HttpResponse {
  unsigned status = 0;
  std::string reason;  // The status line's reason phrase ("Not Found").
  std::vector<std::pair<std::string, std::string>> headers;
  // The length the response announced in "Content-Length", when it announced one.
  std::optional<std::uint64_t> content_length;
  std::vector<std::uint8_t> body;
};

}  // namespace tarp
