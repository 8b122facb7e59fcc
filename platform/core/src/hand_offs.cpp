// What a window's page makes the program do on its behalf: hand-offs to the system's default
// handler (held while the web view cannot yet say which frame a navigation is for), new
// windows and reveals of finished downloads, each limited as PageLimits says.
#include "runtime.hpp"

namespace tarp::detail {
namespace {

// Held hand-offs of navigations whose frame is never reported (a frame's load that failed
// before its request left) are forgotten beyond this many.
constexpr std::size_t kMaxHeldNavigations = 64;

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

// Makes `source` the page on whose behalf hand-offs are made, while it lives.
class SourceScope {
 public:
  template <typename Source>
  SourceScope(const Source*& slot, const Source* source)
      : restore_([&slot, previous = slot] { slot = previous; }) {
    slot = source;
  }
  ~SourceScope() { restore_(); }
  SourceScope(const SourceScope&) = delete;
  SourceScope& operator=(const SourceScope&) = delete;

 private:
  std::function<void()> restore_;
};

}  // namespace

Result<Unit, AppError> Runtime::open_with_default_handler(std::string_view uri) {
  if (!backend_) return AppError{AppErrorKind::kNotRunning, "no desktop backend"};
  return call_on_main([&]() -> Result<Unit, AppError> {
    if (hand_off_source_) {
      if (hand_off_source_->held) {
        hand_off_source_->held->emplace_back(uri);
        return Unit{};
      }
      return hand_off(*hand_off_source_, uri);
    }
    auto done = backend_->open_uri(uri);
    if (!done) return AppError{AppErrorKind::kFailed, done.error().message};
    return Unit{};
  });
}

Result<Unit, AppError> Runtime::hand_off(const HandOffSource& source, std::string_view uri) {
  if (!limits_of(source.label).allow_hand_off(source.gesture, now_())) {
    return AppError{AppErrorKind::kFailed,
                    source.gesture
                        ? "dropped: the page of window " + source.label +
                              " has had its hand-off to the system for this user gesture"
                        : "dropped: the page of window " + source.label +
                              " hands addresses to the system too often without a user gesture"};
  }
  auto done = backend_->open_uri(uri);
  if (!done) return AppError{AppErrorKind::kFailed, done.error().message};
  return Unit{};
}

void Runtime::user_input(const std::string& label) {
  limits_of(label).user_input();
}

backend::NavigationAnswer Runtime::decide_navigation(const std::string& label,
                                                     const NavigationHandler& handler,
                                                     const Url& url, bool user_gesture) {
  using Kind = backend::NavigationAnswer::Kind;
  std::vector<std::string> held;
  HandOffSource source{label, std::nullopt, &held};
  if (user_gesture) source.gesture = limits_of(label).current_gesture();
  bool load = true;
  {
    SourceScope scope(hand_off_source_, &source);
    load = handler ? handler(url) : true;
  }
  source.held = nullptr;
  if (load) {
    for (const auto& uri : held) (void)hand_off(source, uri);
    return {Kind::kLoad, 0};
  }
  // A refused web address may still be a frame's inside the page, which loads it in place;
  // only the main frame's refusal goes to the system.
  if (is_web_scheme(url.scheme)) {
    const std::uint64_t token = next_navigation_token_++;
    if (held_hand_offs_.size() >= kMaxHeldNavigations) {
      held_hand_offs_.erase(held_hand_offs_.begin());
    }
    held_hand_offs_.emplace(token, HeldHandOffs{std::move(source), std::move(held)});
    return {Kind::kLoadInSubFrameOnly, token};
  }
  for (const auto& uri : held) (void)hand_off(source, uri);
  return {Kind::kCancel, 0};
}

void Runtime::frame_known(std::uint64_t token, bool main_frame) {
  auto found = held_hand_offs_.find(token);
  if (found == held_hand_offs_.end()) return;
  HeldHandOffs held = std::move(found->second);
  held_hand_offs_.erase(found);
  if (!main_frame) return;
  for (const auto& uri : held.uris) (void)hand_off(held.source, uri);
}

PopupDecision Runtime::decide_new_window(const std::string& label, const NewWindowHandler& handler,
                                         Url url, PopupFeatures features) {
  if (!handler) return PopupDecision::deny();
  // The web view asks only for requests made from a user gesture: the last input's.
  const std::uint64_t gesture = limits_of(label).current_gesture();
  HandOffSource source{label, gesture, nullptr};
  WindowRequest request{label, gesture};
  SourceScope hand_offs(hand_off_source_, &source);
  SourceScope windows(window_request_, &request);
  return handler(std::move(url), std::move(features));
}

Result<Unit, WindowError> Runtime::claim_requested_window() {
  if (!window_request_) return Unit{};
  if (!limits_of(window_request_->label).allow_new_window(window_request_->gesture)) {
    return WindowError{WindowErrorKind::kRefused,
                       "the page of window " + window_request_->label +
                           " has had its new window for this user gesture"};
  }
  return Unit{};
}

Result<Unit, AppError> Runtime::claim_file_reveal() {
  if (!backend_) return AppError{AppErrorKind::kNotRunning, "no desktop backend"};
  return call_on_main([&]() -> Result<Unit, AppError> {
    if (download_source_ && !limits_of(*download_source_).allow_reveal(now_())) {
      return AppError{AppErrorKind::kFailed, "dropped: window " + *download_source_ +
                                                 " showed a download in its folder less than "
                                                 "a second ago"};
    }
    return Unit{};
  });
}

}  // namespace tarp::detail
