// The test program's entry. Started with a role as its first argument, the program plays one
// side of a two-process test instead of running tests.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "single_instance_roles.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--role-", 7) == 0) {
    return tolvaren::testing::run_role(argc, argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
