// The entry points of the backend module, looked up by the platform core by name.
#include "gtk_backend.hpp"

#define TARP_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

TARP_MODULE_EXPORT std::uint32_t tarp_backend_interface_version() {
  return tarp::backend::kBackendInterfaceVersion;
}

TARP_MODULE_EXPORT tarp::backend::Backend* tarp_create_backend() {
  return new tarp::gtk::GtkBackend();
}

TARP_MODULE_EXPORT void tarp_destroy_backend(tarp::backend::Backend* backend) {
  delete backend;
}
