// The application context: everything fixed when the program was built that the
// platform needs to run it. Filled once at start-up and handed to build_application.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tarp/acl.hpp"
#include "tarp/assets.hpp"
#include "tarp/semver.hpp"

namespace tarp {

// How page scripts reach the platform: directly (plain) or through an isolated frame.
enum class SecurityPattern {
  kPlain,
  kIsolation,
};

// A window the configuration declares for creation at start-up.
struct WindowConfig {
  std::string label;
  std::string title;
  double width = 800;
  double height = 600;
};

// Settings of each plugin by plugin name. Objects inside keep their members sorted by key.
using PluginSettings = std::map<std::string, nlohmann::json, std::less<>>;

struct SecurityConfig {
  std::optional<std::string> csp;         // Content security policy; none by default.
  std::vector<std::string> capabilities;  // Capabilities compiled in; none by default.
  SecurityPattern pattern = SecurityPattern::kPlain;
  bool freeze_prototype = false;  // Whether pages get an Object.prototype-freezing script.
};

struct AppSettings {
  std::vector<WindowConfig> windows;  // Windows created before the setup hook runs.
  SecurityConfig security;
  std::optional<std::string> tray_icon;  // Path of a notification-area icon.
};

struct BuildConfig {
  std::string frontend_dist;           // Folder of the embedded files, relative to the config.
  std::optional<std::string> dev_url;  // Development server; none: pages come from the table.
};

struct Position {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Package settings for the systems the program is bundled for.
struct BundleConfig {
  std::vector<std::string> icons;  // Paths relative to the configuration's folder.
  std::string deb_release = "1";
  std::string macos_minimum_system_version = "10.13";
  Size dmg_window_size{660, 400};
  Position dmg_app_position{180, 170};
  Position dmg_application_folder_position{480, 170};
  std::string ios_minimum_system_version = "15.0";
  std::uint32_t android_min_sdk_version = 24;
};

struct AppConfiguration {
  std::optional<std::string> product_name;
  std::optional<std::string> version;  // As written; ProductInfo holds the parsed copy.
  std::string identifier;
  AppSettings app;
  BuildConfig build;
  BundleConfig bundle;
  PluginSettings plugins;
};

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// An image of RGBA pixels: width × height × 4 bytes, rows top to bottom, no padding.
struct IconImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes every size of an application's window icon, smallest first.
using WindowIconSizesLoader = std::vector<IconImage> (*)();

struct AppContext {
  AppConfiguration config;
  ProductInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconImage> default_window_icon;
  // The one part that changes after creation: run-time capabilities are added to it.
  AccessAuthority authority;
  std::unique_ptr<Assets> assets;
  std::optional<std::vector<std::string>> global_scripts;
  SecurityPattern pattern = SecurityPattern::kPlain;
  // Every size of the default window icon, for toolkits that take a list of icons and draw
  // the size they need; null when there is only `default_window_icon`. Decoding them takes a
  // while, so it is left to the backend that shows windows, which may call it on any thread.
  WindowIconSizesLoader default_window_icon_sizes = nullptr;
};

}  // namespace tarp
