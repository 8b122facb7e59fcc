// The platform's HTTP client on libsoup 3: the system's proxy resolver and TLS database.
#pragma once

#include "tarp/backend/backend.hpp"
#include "tarp/http.hpp"

namespace tarp::gtk {

// One blocking exchange with a session of its own, bound to the calling thread's own main
// context, so that any thread but the main one may call it while the event loop goes on.
Result<HttpResponse, backend::BackendError> send_http_request(const HttpRequest& request);

}  // namespace tarp::gtk
