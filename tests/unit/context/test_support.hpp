// Helpers shared by the context tests: the configuration the build used, and files of
// its frontend folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace context_test {

inline std::filesystem::path config_path() {
  const char* path = std::getenv("TOLVAREN_CONFIG");
  return path == nullptr ? std::filesystem::path() : std::filesystem::path(path);
}

inline nlohmann::json config() {
  std::ifstream in(config_path());
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of the frontend folder that the configuration names.
inline std::vector<std::uint8_t> frontend_file(const std::string& name) {
  const auto cfg = config();
  if (cfg.is_null()) return {};
  return read_file(config_path().parent_path() / cfg["build"]["frontendDist"].get<std::string>() /
                   name);
}

}  // namespace context_test
