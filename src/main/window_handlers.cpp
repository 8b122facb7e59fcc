#include "window_handlers.hpp"

#include <utility>
#include <variant>

#include "address_policy.hpp"
#include "service_url.hpp"
#include "tarp/plugins/opener.hpp"

namespace tolvaren {
namespace {

void open_in_browser(const tarp::ApplicationHandle& app, const tarp::Url& address) {
  // When the system cannot open the address, it is neither loaded nor shown anywhere.
  (void)tarp::open_url_in_browser(app, address.href());
}

}  // namespace

bool handle_navigation(const tarp::ApplicationHandle& app, const tarp::Url& address) {
  if (decide_navigation(kTolvarenUrl, address) == NavigationVerdict::kLoad) return true;
  open_in_browser(app, address);
  return false;
}

tarp::PopupDecision handle_new_window(const tarp::ApplicationHandle& app, tarp::Url address,
                                      tarp::PopupFeatures features, AppWindowMaker make_window) {
  if (!is_allowed_url(address)) {
    open_in_browser(app, address);
    // The features, with the requesting web view, are released here.
    return tarp::PopupDecision::deny();
  }
  // The new window's own navigation handler judges each of its loads, the sign-in start page
  // included.
  auto window = make_window(app, tarp::StartAddress{std::move(address)}, std::move(features));
  if (!window) return tarp::PopupDecision::deny();
  return tarp::PopupDecision::create(std::move(window).value());
}

bool handle_download(tarp::WebViewRef view, tarp::DownloadStage& stage) {
  if (const auto* finished = std::get_if<tarp::DownloadFinished>(&stage)) {
    if (finished->success && finished->path) {
      (void)tarp::reveal_in_folder(view.app_handle(), *finished->path);
    }
  }
  // A requested download keeps the destination the web view proposed.
  return true;
}

}  // namespace tolvaren
