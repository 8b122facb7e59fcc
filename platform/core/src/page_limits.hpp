// What one window's page may make the program do on its behalf: hand addresses to the system,
// open windows and show finished downloads in their folder. The rules count; the caller gives
// the time, so they hold no clock of their own. Internal to the core.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tarp::detail {

class PageLimits {
 public:
  using Clock = std::chrono::steady_clock;

  // A page without a user gesture gets one hand-off a second, and no more than this many in a
  // row: the next gesture of the user in the window lets it have more.
  static constexpr auto kUngesturedHandOffInterval = std::chrono::seconds(1);
  static constexpr unsigned kUngesturedHandOffsInARow = 3;
  // A window shows at most one finished download a second in its folder; the files are kept.
  static constexpr auto kRevealInterval = std::chrono::seconds(1);

  // The user pressed a mouse button or a key in the window's web view.
  void user_input() {
    ++inputs_;
    ungestured_in_a_row_ = 0;
  }

  // The gesture that a request the engine marks as the user's belongs to: the last input.
  // Inputs are counted from 1; a gesture before any input seen is 0.
  std::uint64_t current_gesture() const { return inputs_; }

  // Whether a hand-off may go to the system now, counted when it may: one per gesture, or,
  // without one (`gesture` empty), as the ungestured limits allow.
  bool allow_hand_off(std::optional<std::uint64_t> gesture, Clock::time_point now) {
    if (gesture) return spend(hand_off_gesture_, *gesture);
    if (ungestured_in_a_row_ >= kUngesturedHandOffsInARow) return false;
    if (last_ungestured_ && now - *last_ungestured_ < kUngesturedHandOffInterval) return false;
    last_ungestured_ = now;
    ++ungestured_in_a_row_;
    return true;
  }

  // Whether a page's window request of `gesture` may get a new window, counted when it may:
  // one per gesture.
  bool allow_new_window(std::uint64_t gesture) { return spend(window_gesture_, gesture); }

  // Whether a finished download may be shown in its folder now, counted when it may.
  bool allow_reveal(Clock::time_point now) {
    if (last_reveal_ && now - *last_reveal_ < kRevealInterval) return false;
    last_reveal_ = now;
    return true;
  }

 private:
  static bool spend(std::optional<std::uint64_t>& spent, std::uint64_t gesture) {
    // A gesture older than the one spent last is spent as well: its requests come late.
    if (spent && gesture <= *spent) return false;
    spent = gesture;
    return true;
  }

  std::uint64_t inputs_ = 0;
  std::optional<std::uint64_t> hand_off_gesture_;  // The last gesture that had its hand-off.
  std::optional<std::uint64_t> window_gesture_;    // The last gesture that had its window.
  unsigned ungestured_in_a_row_ = 0;               // Since the last input.
  std::optional<Clock::time_point> last_ungestured_;
  std::optional<Clock::time_point> last_reveal_;
};

}  // namespace tarp::detail
