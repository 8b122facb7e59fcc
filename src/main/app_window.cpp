/*
 * Builds every window of the program with the same settings, page scripts and handlers, and names
 * each one from a single process-wide atomic counter. js_string_literal escapes text so that the
 * two page scripts can embed the service address in JavaScript. build_app_window takes the label
 * before anything else. It then applies the fixed settings, both scripts and the three handlers,
 * and applies a page's popup features last. The new-window handler is given build_app_window
 * itself, so windows that pages request are built by this same path.
 */
#include "app_window.hpp"

#include <atomic>
#include <cstdio>

#include "service_url.hpp"
#include "tarp/url.hpp"
#include "window_handlers.hpp"

namespace tolvaren {
namespace {

// Numbers window labels for the whole run; only build_app_window touches it.
std::atomic<std::uint64_t> window_label_counter{0};

}  // namespace

std::string window_label_for(std::uint64_t counter) {
  // Counter 0 gives "main", the label that sign_in looks up by name; counter 3 gives "tolvaren-3".
  if (counter == 0) return "main";
  return "tolvaren-" + std::to_string(counter);
}

std::string next_window_label() {
  // fetch_add returns the value from before the increment, so the first call yields 0 and "main".
  // Relaxed order is enough because only distinct numbers are needed.
  return window_label_for(window_label_counter.fetch_add(1, std::memory_order_relaxed));
}

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast to unsigned char makes bytes 0x80 to 0xFF compare as positive values, not as
    // negative chars.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        // C0 controls and DEL; the C1 controls U+0080 to U+009F arrive as 0xC2 0x80..0x9F.
        unsigned code = 0;
        bool control = false;
        if (c < 0x20 || c == 0x7f) {
          code = c;
          control = true;
        } else if (c == 0xc2 && i + 1 < text.size()) {
          const auto next = static_cast<unsigned char>(text[i + 1]);
          if (next >= 0x80 && next <= 0x9f) {
            code = next;
            control = true;
            ++i;
          }
        }
        if (control) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", code);
          out += escape;
        } else {
          // Every other byte is copied as it is, including the bytes of multi-byte UTF-8
          // characters.
          out += static_cast<char>(c);
        }
      }
    }
  }
  out += '"';
  return out;
}

std::string service_url_script(std::string_view service_url) {
  return "window.__TOLVAREN_URL = " + js_string_literal(service_url) + ";";
}

std::string desktop_marker_script(std::string_view service_url) {
  // The origin the root-page check compares with: empty when the address does not parse,
  // "null" when its origin is opaque.
  std::string origin;
  if (auto parsed = tarp::parse_url(service_url)) origin = tarp::url_origin(*parsed).serialize();
  // If documentElement does not exist yet, a MutationObserver on the document retries the marking
  // after child changes and disconnects once the marking succeeds.
  return "(function(){if(location.origin===" + js_string_literal(origin) +
         "&&location.pathname===\"/\"){location.replace(\"/workspace\");return}function g(){var "
         "d=document.documentElement;if(!d)return false;d.setAttribute('data-shell','desktop');"
         "d.setAttribute('data-os'," +
         js_string_literal("win") +
         ");return true}if(!g()){new MutationObserver(function(_,o){if(g())o.disconnect()})."
         "observe(document,{childList:true})}})();";
}

tarp::Result<tarp::WebWindow, tarp::WindowError> build_app_window(
    const tarp::ApplicationHandle& app, tarp::StartAddress start,
    std::optional<tarp::PopupFeatures> features) {
  // First, before anything can fail: a window that fails to build still uses up its number.
  std::string label = next_window_label();

  auto builder = tarp::new_window_builder(app, std::move(label), std::move(start));
  tarp::set_window_title(builder, std::string(kWindowTitle));
  tarp::set_window_sizes(builder, kWindowInnerSize, kWindowMinimumSize);
  tarp::set_user_agent(builder, std::string(kUserAgent));
  tarp::set_background_color(builder, kWindowBackground);
  tarp::add_page_script(builder, service_url_script(kTolvarenUrl));
  tarp::add_page_script(builder, desktop_marker_script(kTolvarenUrl));
  // Each handler captures its own copy of the application handle, not the reference parameter.
  tarp::set_navigation_handler(builder,
                               [handle = tarp::ApplicationHandle(app)](const tarp::Url& url) {
                                 return handle_navigation(handle, url);
                               });
  tarp::set_new_window_handler(
      builder, [handle = tarp::ApplicationHandle(app)](tarp::Url url, tarp::PopupFeatures f) {
        // Passing build_app_window gives popup windows the same settings, scripts and handlers.
        return handle_new_window(handle, std::move(url), std::move(f), &build_app_window);
      });
  tarp::set_download_handler(builder, [](tarp::WebViewRef view, tarp::DownloadStage& stage) {
    return handle_download(std::move(view), stage);
  });
  // After the fixed sizes: a requested size replaces the built-in one, the minimum stays.
  if (features) tarp::apply_window_features(builder, *features);
  return tarp::build_window(std::move(builder));
}

}  // namespace tolvaren
