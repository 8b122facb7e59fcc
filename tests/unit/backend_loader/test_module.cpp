// A backend module for the loader's tests: a fake backend, an interface version that is the
// program's plus TEST_MODULE_VERSION_OFFSET, and a count of backends it has freed.
#include "fake_backend.hpp"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int destroyed = 0;
}

TEST_EXPORT std::uint32_t tarp_backend_interface_version() {
  return tarp::backend::kBackendInterfaceVersion + TEST_MODULE_VERSION_OFFSET;
}

TEST_EXPORT tarp::backend::Backend* tarp_create_backend() {
  return new tarp::testing::FakeBackend();
}

#ifndef TEST_MODULE_NO_DESTROY
TEST_EXPORT void tarp_destroy_backend(tarp::backend::Backend* backend) {
  ++destroyed;
  delete backend;
}
#endif

TEST_EXPORT int test_module_destroyed() {
  return destroyed;
}
