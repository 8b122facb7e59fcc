// The messages between the backend and its web-process extension, and where the extension is.
#pragma once

namespace tarp::gtk::web_process {

// To the extension, with the address as a string: the next main-frame load of that address
// must not be made. Sent before the navigation is let go, so it arrives first.
inline constexpr const char* kMainFrameRefused = "tarp:main-frame-refused";
// From the extension, with the address as a string: the main frame's load of it was cancelled
// before its request left.
inline constexpr const char* kMainFrameCancelled = "tarp:main-frame-cancelled";

// What the extension makes of the request of a main-frame load that it cancels: an address of
// a scheme that nothing serves, so that the load fails before anything is sent.
inline constexpr const char* kCancelledAddress = "tarp-cancelled:";

// The folder beside the backend module that holds the extension, and nothing else: the engine
// loads every module of that folder into every web process.
inline constexpr const char* kExtensionFolder = "tarp-web-process";

}  // namespace tarp::gtk::web_process
