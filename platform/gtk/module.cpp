// The one entry point of the backend module, looked up by the platform core with dlsym.
#include "gtk_backend.hpp"

extern "C" __attribute__((visibility("default"))) tarp::backend::Backend* tarp_create_backend() {
  return new tarp::gtk::GtkBackend();
}
