#include "http_client.hpp"

#include <libsoup/soup.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gobject.hpp"

namespace tarp::gtk {
namespace {

using backend::BackendError;
using backend::BackendErrorKind;

// Makes `context` the thread-default main context of the calling thread while it lives, so
// that the session and its sockets belong to this thread only.
class ThreadContext {
 public:
  ThreadContext() : context_(MainContextRef::adopt(g_main_context_new())) {
    g_main_context_push_thread_default(context_.get());
  }
  ~ThreadContext() { g_main_context_pop_thread_default(context_.get()); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

 private:
  MainContextRef context_;
};

struct TlsRelaxation {
  bool any_certificate = false;
  bool wrong_hostname = false;
};

gboolean on_accept_certificate(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags errors,
                               gpointer data) {
  const auto* relax = static_cast<const TlsRelaxation*>(data);
  if (relax->any_certificate) return TRUE;
  return relax->wrong_hostname && errors == G_TLS_CERTIFICATE_BAD_IDENTITY;
}

void collect_header(const char* name, const char* value, gpointer data) {
  static_cast<HttpResponse*>(data)->headers.emplace_back(name, value);
}

// The body's length as delivered, when the response announced it: a compressed body is
// delivered decoded, so its announced length says nothing about what arrives.
std::optional<std::uint64_t> delivered_length(SoupMessageHeaders* received) {
  if (soup_message_headers_get_encoding(received) != SOUP_ENCODING_CONTENT_LENGTH) return {};
  const char* coding = soup_message_headers_get_one(received, "Content-Encoding");
  if (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0) return {};
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(received));
}

// Closes the body stream when it goes; whatever is left unread is dropped with the
// connection.
struct StreamCloser {
  GInputStream* stream;
  ~StreamCloser() { g_input_stream_close(stream, nullptr, nullptr); }
};

// Reads the body piece by piece into the request's receiver or the response, within the
// request's bound.
Result<Unit, BackendError> read_body(const HttpRequest& request, GInputStream* stream,
                                     HttpResponse& response) {
  auto failed = [&](const std::string& why) {
    return BackendError{BackendErrorKind::kFailed, "the answer of " + request.url + " " + why};
  };
  const auto too_long = [&] {
    return failed("is longer than " + std::to_string(request.max_body_bytes) + " bytes");
  };
  if (response.content_length && *response.content_length > request.max_body_bytes) {
    return too_long();
  }
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> piece(kPiece);
  std::uint64_t total = 0;
  for (;;) {
    GlibError error;
    const gssize n = g_input_stream_read(stream, piece.data(), piece.size(), nullptr, error.out());
    if (n < 0) return failed("broke off: " + std::string(error.message("no reason given")));
    if (n == 0) return Unit{};
    total += static_cast<std::uint64_t>(n);
    if (total > request.max_body_bytes) return too_long();
    const std::span<const std::uint8_t> got(piece.data(), static_cast<std::size_t>(n));
    if (request.receive_body) {
      if (!request.receive_body(got)) return failed("was refused by its receiver");
    } else {
      response.body.insert(response.body.end(), got.begin(), got.end());
    }
  }
}

}  // namespace

Result<HttpResponse, BackendError> send_http_request(const HttpRequest& request) {
  ThreadContext thread_context;
  // A new session uses the default proxy resolver (the system's settings) and the default TLS
  // database (the system's certificate store).
  auto session = ObjectRef<SoupSession>::adopt(soup_session_new());
  auto message =
      ObjectRef<SoupMessage>::adopt(soup_message_new(request.method.c_str(), request.url.c_str()));
  if (!message) {
    return BackendError{BackendErrorKind::kFailed, "not a valid address: " + request.url};
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  TlsRelaxation relax{request.accept_invalid_certs, request.accept_invalid_hostnames};
  if (relax.any_certificate || relax.wrong_hostname) {
    g_signal_connect(message.get(), "accept-certificate", G_CALLBACK(on_accept_certificate),
                     &relax);
  }

  // Only the status and the headers have arrived when this returns; the body is read below,
  // a piece at a time, so no more of it is ever held than the caller takes.
  GlibError error;
  auto stream = ObjectRef<GInputStream>::adopt(
      soup_session_send(session.get(), message.get(), nullptr, error.out()));
  if (!stream) {
    return BackendError{BackendErrorKind::kFailed,
                        "the request to " + request.url + " failed: " + error.message("no answer")};
  }
  StreamCloser closer{stream.get()};

  HttpResponse response;
  response.status = soup_message_get_status(message.get());
  if (const char* reason = soup_message_get_reason_phrase(message.get())) response.reason = reason;
  SoupMessageHeaders* received = soup_message_get_response_headers(message.get());
  soup_message_headers_foreach(received, &collect_header, &response);
  response.content_length = delivered_length(received);

  const bool success = response.status >= 200 && response.status <= 299;
  if (request.receive_body && !success) return response;  // Its body is of no use.
  if (auto read = read_body(request, stream.get(), response); !read) return read.error();
  return response;
}

}  // namespace tarp::gtk
