// The three handlers that every web view of the application asks: whether a load stays in the
// window, what a page's request for a new window becomes, and what happens to downloads. They
// act on the decisions of address_policy.hpp.
#pragma once

#include <optional>

#include "tarp/app.hpp"
#include "tarp/url.hpp"
#include "tarp/window.hpp"

namespace tolvaren {

// Asked before each top-level load of a window's web view: true lets it load; false cancels it
// after handing the address to the default browser (whose result is ignored).
bool handle_navigation(const tarp::ApplicationHandle& app, const tarp::Url& address);

// Makes an application window (build_app_window of app_window.hpp, which installs these
// handlers on every window it makes).
using AppWindowMaker = tarp::Result<tarp::WebWindow, tarp::WindowError> (*)(
    const tarp::ApplicationHandle& app, tarp::StartAddress start,
    std::optional<tarp::PopupFeatures> features);

// Asked for each new-window request of a page: an allowed address becomes another application
// window, made by `make_window`; any other address goes to the default browser and the request
// is denied.
tarp::PopupDecision handle_new_window(const tarp::ApplicationHandle& app, tarp::Url address,
                                      tarp::PopupFeatures features, AppWindowMaker make_window);

// Asked at the start and the end of each download: every download goes on, and a download
// that finished with a file is shown selected in its folder.
bool handle_download(tarp::WebViewRef view, tarp::DownloadStage& stage);

}  // namespace tolvaren
