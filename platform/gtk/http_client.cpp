#include "http_client.hpp"

#include <libsoup/soup.h>

#include <string>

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

  GlibError error;
  auto body = BytesRef::adopt(
      soup_session_send_and_read(session.get(), message.get(), nullptr, error.out()));
  if (!body) {
    return BackendError{BackendErrorKind::kFailed,
                        "the request to " + request.url + " failed: " + error.message("no answer")};
  }

  HttpResponse response;
  response.status = soup_message_get_status(message.get());
  if (const char* reason = soup_message_get_reason_phrase(message.get())) response.reason = reason;
  SoupMessageHeaders* received = soup_message_get_response_headers(message.get());
  soup_message_headers_foreach(received, &collect_header, &response);
  if (soup_message_headers_get_encoding(received) == SOUP_ENCODING_CONTENT_LENGTH) {
    response.content_length =
        static_cast<std::uint64_t>(soup_message_headers_get_content_length(received));
  }
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(body.get(), &size));
  response.body.assign(data, data + size);
  return response;
}

}  // namespace tarp::gtk
