// The application window: every window of the program is made here, alike in title, sizes,
// colours, user agent, page scripts and handlers, and different only in label, start address
// and the features of a page's window request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarp/app.hpp"
#include "tarp/window.hpp"

namespace tolvaren {

inline constexpr std::string_view kWindowTitle = "Tolvaren";
inline constexpr tarp::LogicalSize kWindowInnerSize{1320, 860};
inline constexpr tarp::LogicalSize kWindowMinimumSize{960, 640};
inline constexpr tarp::Rgba kWindowBackground{12, 12, 12, 255};
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36 Edg/140.0.0.0 TolvarenDesktop/0.2.1";

// The label of the window made when the label counter stood at `counter`: "main" for 0, else
// "tolvaren-" and the number.
std::string window_label_for(std::uint64_t counter);

// Takes the next number from the process-wide label counter and gives its label.
std::string next_window_label();

// `text` as a double-quoted JavaScript string literal: double quotes and backslashes get a
// backslash, control characters are written as escapes.
std::string js_string_literal(std::string_view text);

// Page script 1: sets window.__TOLVAREN_URL to the whole service address text.
std::string service_url_script(std::string_view service_url);

// Page script 2: replaces the service's root page by "/workspace", and otherwise marks the
// document element with data-shell="desktop" and data-os="win" as soon as it exists.
std::string desktop_marker_script(std::string_view service_url);

// Makes one application window: the label from the counter (used up even when the build then
// fails), every fixed setting, both page scripts, the three handlers and, for a page's window
// request, its features. The platform's error is returned unchanged.
[[nodiscard]] tarp::Result<tarp::WebWindow, tarp::WindowError> build_app_window(
    const tarp::ApplicationHandle& app, tarp::StartAddress start,
    std::optional<tarp::PopupFeatures> features);

}  // namespace tolvaren
