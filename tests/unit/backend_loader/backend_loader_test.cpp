// The backend module loader with real modules built for the test.
#include <gtest/gtest.h>

#include <string>

#include "tarp/backend/backend.hpp"
#include "tarp/os.hpp"

namespace {

std::filesystem::path module_path(const char* name) {
  return std::filesystem::path(TEST_MODULE_DIR) / (std::string(name) + ".so");
}

// Each row names a module that must be refused with kInitFailed and a fragment its message must
// hold: one with a newer interface version, one without a destroy function, and a file that does
// not exist.
TEST(BackendLoader, RefusesModulesThatDoNotFit) {
  struct Row {
    const char* module;
    const char* message_part;
  } rows[] = {
      {"backend_module_newer", "speaks interface version"},
      {"backend_module_no_destroy", "has no tarp_destroy_backend"},
      {"backend_module_missing", "cannot load the desktop backend"},
  };
  for (const auto& row : rows) {
    auto loaded = tarp::backend::load_backend_module_from(module_path(row.module));
    ASSERT_FALSE(loaded) << row.module;
    EXPECT_EQ(loaded.error().kind, tarp::backend::BackendErrorKind::kInitFailed) << row.module;
    EXPECT_NE(loaded.error().message.find(row.message_part), std::string::npos)
        << row.module << ": " << loaded.error().message;
  }
}

// The counter is read through a second handle to the loaded module, so it is the same counter the
// module's destroy function increments.
TEST(BackendLoader, BackendIsFreedByItsOwnModule) {
  const auto path = module_path("backend_module_good");
  auto loaded = tarp::backend::load_backend_module_from(path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_NE(loaded->get(), nullptr);

  auto module = tarp::os::load_module(path);  // the same, already loaded module
  ASSERT_TRUE(module);
  auto destroyed =
      reinterpret_cast<int (*)()>(tarp::os::find_module_symbol(*module, "test_module_destroyed"));
  ASSERT_NE(destroyed, nullptr);
  EXPECT_EQ(destroyed(), 0);
  // Releasing the backend must go through the module's tarp_destroy_backend, which raises the
  // counter from 0 to 1.
  loaded->reset();
  EXPECT_EQ(destroyed(), 1);
}

}  // namespace
