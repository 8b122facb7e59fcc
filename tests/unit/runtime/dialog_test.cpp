// The dialog plugin on the fake backend: what reaches the backend, the answer, the parent
// window, and the failures that end a dialog job.
#include "tarp/plugins/dialog.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fake_app.hpp"
#include "tarp/window.hpp"

namespace tarp {
namespace {

using testing::FakeApp;

// FailuresAreErrors builds a FakeApp without this plugin to get kPluginMissing.
AppBuilder with_dialog_plugin() {
  auto builder = create_app_builder();
  EXPECT_TRUE(add_plugin(builder, init_dialog_plugin()));
  return builder;
}

// Shows the dialog from another thread, as a blocking job does, while this (main) thread
// runs what the call hands to the event loop.
Result<bool, DialogError> show_from_job(FakeApp& app, const DialogRequest& request) {
  ApplicationHandle handle = app.app->handle();
  // The handle and request are captured by value, so the job on the other thread holds its own
  // copies.
  auto pending = std::async(std::launch::async,
                            [handle, request] { return show_message_dialog(handle, request); });
  // This thread runs the fake's loop every millisecond until the job ends; the dialog call hands
  // work to that loop, and without the pumping that work would not run while the job waits.
  while (pending.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    app.fake->pump();
  }
  return pending.get();
}

TEST(DialogPlugin, HandsTheFinishedDialogToTheBackendAndGivesTheAnswer) {
  FakeApp app(with_dialog_plugin());
  ASSERT_TRUE(app.app);
  struct Case {
    DialogButtonSet buttons;
    const char* confirm;
    std::optional<std::string> cancel;
  };
  const Case cases[] = {
      {OkButton{}, "OK", std::nullopt},
      {OkCancelButtons{}, "OK", std::string("Cancel")},
      {OkCancelCustomButtons{"Cập nhật ngay", "Để sau"}, "Cập nhật ngay", std::string("Để sau")},
  };
  for (const auto& c : cases) {
    // Each button set is tried with both answers the fake gives, and the call must return that
    // answer unchanged.
    for (bool answer : {true, false}) {
      app.fake->dialogs.clear();
      app.fake->dialog_answer = answer;
      DialogRequest request = message_dialog(*app, "Nội dung\n\ndòng hai");
      request.title = "Tiêu đề";
      request.severity = DialogSeverity::kWarning;
      request.buttons = c.buttons;
      auto shown = show_from_job(app, request);
      // On failure the error's message explains why the dialog was not shown.
      ASSERT_TRUE(shown.ok()) << shown.error().message;
      EXPECT_EQ(*shown, answer);
      ASSERT_EQ(app.fake->dialogs.size(), 1u);
      const auto& spec = app.fake->dialogs[0].spec;
      EXPECT_EQ(spec.title, "Tiêu đề");
      EXPECT_EQ(spec.message, "Nội dung\n\ndòng hai");
      // The request's DialogSeverity reaches the backend as the matching MessageSeverity.
      EXPECT_EQ(spec.severity, MessageSeverity::kWarning);
      EXPECT_EQ(spec.confirm_label, c.confirm);
      // An OK-only set has no cancel label; the custom set passes both of its labels through, e.g.
      // "Cập nhật ngay" as confirm and "Để sau" as cancel.
      EXPECT_EQ(spec.cancel_label, c.cancel);
    }
  }
}

TEST(DialogPlugin, NewRequestHasTheDefaults) {
  FakeApp app(with_dialog_plugin());
  auto request = message_dialog(*app, "x");
  EXPECT_EQ(request.severity, DialogSeverity::kInfo);
  EXPECT_TRUE(std::holds_alternative<OkButton>(request.buttons));
}

TEST(DialogPlugin, ModalToTheFocusedWindowOnly) {
  FakeApp app(with_dialog_plugin());
  ASSERT_TRUE(build_window(new_window_builder(*app, "main", BuiltinPage{"index.html"})));
  auto second = build_window(new_window_builder(*app, "tolvaren-1", BuiltinPage{"index.html"}));
  ASSERT_TRUE(second);

  // Focused id zero means no window has focus, and the dialog then has no parent.
  app.fake->focused = 0;
  ASSERT_TRUE(show_from_job(app, message_dialog(*app, "x")).ok());
  EXPECT_FALSE(app.fake->dialogs.back().parent);

  // With a focused window, the dialog's parent is that window's id.
  app.fake->focused = second->id();
  ASSERT_TRUE(show_from_job(app, message_dialog(*app, "x")).ok());
  EXPECT_EQ(app.fake->dialogs.back().parent, second->id());
}

TEST(DialogPlugin, FailuresAreErrors) {
  {
    FakeApp app(with_dialog_plugin());
    // With no answer set the fake does not show the dialog, which returns kNotShown.
    app.fake->dialog_answer.reset();
    auto shown = show_from_job(app, message_dialog(*app, "x"));
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().kind, DialogErrorKind::kNotShown);

    // The main thread must keep the loop running: it may not wait for a dialog.
    app.fake->dialog_answer = true;
    // Called on the main thread, the call is refused and no dialog reaches the backend.
    auto on_main = show_message_dialog(*app, message_dialog(*app, "x"));
    ASSERT_FALSE(on_main.ok());
    EXPECT_TRUE(app.fake->dialogs.empty());
  }
  FakeApp without_plugin;
  // Without the plugin the error kind is kPluginMissing, not kNotShown.
  auto missing = show_from_job(without_plugin, message_dialog(*without_plugin, "x"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, DialogErrorKind::kPluginMissing);
}

}  // namespace
}  // namespace tarp
