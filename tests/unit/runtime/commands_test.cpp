/*
 * Sends page commands through the fake backend's host hook and checks the one reply each gets. The
 * cases show a command running when a granted capability covers the calling page's origin and the
 * command's permission, with the view's shown address still on that origin, and a refusal
 * otherwise. Before each test the fixture grants the title-bar capability and builds one window.
 * `invoke` turns the callback's answer into a Reply. Loops clear the fake's recorded backend calls
 * or colours before each case, so every case is judged on what it alone reached.
 */
#include "tarp/commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "fake_app.hpp"
#include "tarp/window.hpp"

namespace tarp {
namespace {

using testing::FakeApp;

// The host's Result flattened into plain fields, so cases can compare success, value and error
// text without unwrapping.
struct Reply {
  bool ok = false;
  nlohmann::json value;  // When ok.
  std::string text;      // The error message when not ok.
};

// `shown` is the address the web view shows; by default the calling page.
Reply invoke(FakeApp& app, WindowId id, std::string command, nlohmann::json args, std::string page,
             std::optional<std::string> shown = std::nullopt) {
  Reply reply;
  bool called = false;
  // Defaulting the shown address to the calling page models a view that has not navigated since
  // the page sent the command.
  std::string shown_url = shown.value_or(page);
  // `reply` and `called` are captured by reference and read just after this returns, so the fake
  // must answer before page_command returns; the check below fails the test when it does not.
  app.fake->host->page_command(id, std::move(command), std::move(args), std::move(page),
                               std::move(shown_url),
                               [&](Result<nlohmann::json, BoxedError> answer) {
                                 // Each command gets exactly one answer; a second one would
                                 // overwrite `reply`.
                                 EXPECT_FALSE(called) << "replied twice";
                                 called = true;
                                 if (answer) {
                                   reply = {true, std::move(answer).value(), ""};
                                 } else {
                                   // On failure the value stays null and only the message is kept,
                                   // which the refusal cases search for the command's name.
                                   reply = {false, nullptr, answer.error().message()};
                                 }
                               });
  EXPECT_TRUE(called) << "no reply";
  return reply;
}

// The program's own grant: three window commands for every window, on the service's pages
// and the local pages.
CapabilityGrant title_bar_grant() {
  auto grant = create_runtime_capability("tolvaren-thanh-tieu-de");
  // Pages matching the service's pattern and local pages get the permissions below, in windows
  // with any label ("*").
  grant.add_remote_url("https://tolvaren.vn/*").set_local(true).add_window("*");
  for (auto p : {"core:window:allow-start-dragging", "core:window:allow-internal-toggle-maximize",
                 "core:window:allow-set-background-color"}) {
    // add_permission returns false for a name it does not take, so a bad name here fails each test
    // that uses the fixture.
    EXPECT_TRUE(grant.add_permission(p));
  }
  return grant;
}

class PageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.app);
    // Every test starts with this grant and a window labelled "main" on the built-in index page;
    // `id` is the window later commands come from.
    ASSERT_TRUE(grant_capability(*app, title_bar_grant()));
    auto built = build_window(new_window_builder(*app, "main", BuiltinPage{"index.html"}));
    ASSERT_TRUE(built);
    id = built->id();
  }

  // Grants one permission to the local pages of the windows `windows` names.
  void grant_local(const char* name, const char* permission, const char* windows = "*") {
    auto grant = create_runtime_capability(name);
    // Only local pages are covered and no remote pattern is added, so the service's pages gain
    // nothing from this grant.
    grant.set_local(true).add_window(windows);
    ASSERT_TRUE(grant.add_permission(permission));
    ASSERT_TRUE(grant_capability(*app, grant));
  }

  FakeApp app;
  // Zero until SetUp builds the window.
  WindowId id = 0;
};

// The two calling pages: one on the service's host, one on the local scheme and host that the
// local grants cover.
constexpr const char* kService = "https://tolvaren.vn/workspace";
constexpr const char* kLocal = "tarp://tarp.localhost/index.html";

TEST_F(PageCommands, GrantedWindowCommandsReachTheBackend) {
  struct Case {
    const char* command;
    const char* page;
    const char* backend_call;
    const char* shown = nullptr;  // The page itself when null.
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", kService, "start_dragging"},
      {"plugin:window|start_dragging", kLocal, "start_dragging"},
      {"plugin:window|internal_toggle_maximize", "https://tolvaren.vn/", "toggle_maximize"},
      {"plugin:window|set_background_color", kLocal, "set_background_color"},
      // The view has moved on within the same origin: still the same page's origin.
      {"plugin:window|start_dragging", kService, "start_dragging", "https://tolvaren.vn/other"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the size check below counts only this command's backend calls.
    app.fake->calls.clear();
    // Only set_background_color takes arguments; a four-channel array is a colour form the colour
    // cases accept.
    auto args = std::string(c.command).ends_with("color") ? nlohmann::json{{"color", {1, 2, 3, 4}}}
                                                          : nlohmann::json::object();
    auto reply = invoke(app, id, c.command, args, c.page,
                        c.shown ? std::optional<std::string>(c.shown) : std::nullopt);
    EXPECT_TRUE(reply.ok) << c.command << " from " << c.page << ": " << reply.text;
    // Window commands answer null on success.
    EXPECT_TRUE(reply.value.is_null()) << reply.value.dump();
    ASSERT_EQ(app.fake->calls.size(), 1u) << c.command;
    // The backend call name need not match the command, e.g. internal_toggle_maximize reaches
    // toggle_maximize.
    EXPECT_EQ(app.fake->calls[0].what, c.backend_call);
    EXPECT_EQ(app.fake->calls[0].id, id);
  }
}

TEST_F(PageCommands, RefusedCallsRejectNamingTheCommandAndDoNothing) {
  struct Case {
    const char* name;
    const char* command;
    const char* page;
    const char* shown = nullptr;  // The page itself when null.
  };
  // Each row fails one part of the check: a host or scheme outside the grant's patterns, a
  // permission never granted, a page address that does not parse, or a shown address on another
  // host or port, or one that does not parse.
  const Case cases[] = {
      {"listed outside host", "plugin:window|start_dragging", "https://www.youtube.com/embed/x"},
      {"look-alike host", "plugin:window|start_dragging", "https://tolvaren.vn.evil.test/"},
      {"plain http of the service", "plugin:window|start_dragging", "http://tolvaren.vn/x"},
      {"local scheme on another host", "plugin:window|start_dragging", "tarp://evil.localhost/"},
      {"dialog command", "plugin:dialog|message", kService},
      {"opener command", "plugin:opener|open_url", kLocal},
      {"window command not granted", "plugin:window|close", kService},
      {"unparsable page address", "plugin:window|start_dragging", "not a url"},
      {"the view shows another origin now", "plugin:window|start_dragging", kService,
       "https://other.test/"},
      {"the view shows another port now", "plugin:window|start_dragging", "https://tolvaren.vn/",
       "https://tolvaren.vn:8443/"},
      {"the view shows nothing parsable", "plugin:window|start_dragging", kService, ""},
  };
  for (const auto& c : cases) {
    app.fake->calls.clear();
    auto reply = invoke(app, id, c.command, nlohmann::json::object(), c.page,
                        c.shown ? std::optional<std::string>(c.shown) : std::nullopt);
    EXPECT_FALSE(reply.ok) << c.name;
    // Whatever the reason, the refusal text names the command.
    EXPECT_NE(reply.text.find(c.command), std::string::npos) << c.name << ": " << reply.text;
    // Refusal comes before any backend call.
    EXPECT_TRUE(app.fake->calls.empty()) << c.name;
  }
}

TEST_F(PageCommands, AllowedCommandWithoutHandlerIsUnknown) {
  // close is granted to "main", but no handler exists for it, so the permission check passes and
  // dispatch answers with exactly this unknown-command text.
  grant_local("close", "core:window:allow-close", "main");
  auto reply = invoke(app, id, "plugin:window|close", nlohmann::json::object(), kLocal);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "unknown command plugin:window|close");
}

TEST_F(PageCommands, BackgroundColourArguments) {
  struct Case {
    const char* args;
    bool ok;
    Rgba color;
  };
  // Arrays give three or four whole channels from 0 to 255, a missing alpha becoming 255; strings
  // are "#" and six or eight hex digits in either case, e.g. "#0a0b0c80" gives 10, 11, 12 and
  // alpha 0x80 = 128. Out-of-range, negative or fractional numbers, five digits, non-hex digits, a
  // misspelt key and arguments that are not an object are refused.
  const Case cases[] = {
      {R"({"color":[12,12,12,255]})", true, {12, 12, 12, 255}},
      {R"({"color":[1,2,3]})", true, {1, 2, 3, 255}},
      {R"({"color":"#0a0B0c"})", true, {10, 11, 12, 255}},
      {R"({"color":"#0a0b0c80"})", true, {10, 11, 12, 128}},
      {R"({"color":[256,0,0,0]})", false, {}},
      {R"({"color":[-1,0,0]})", false, {}},
      {R"({"color":[1.5,0,0]})", false, {}},
      {R"({"color":"#12345"})", false, {}},
      {R"({"color":"#gg0000"})", false, {}},
      {R"({"colour":[1,2,3]})", false, {}},
      // Arguments that are not an object.
      {R"([1,2,3])", false, {}},
      {R"("#0a0b0c")", false, {}},
      {"null", false, {}},
  };
  for (const auto& c : cases) {
    // A refused colour must leave the map empty, so it is cleared for each case.
    app.fake->colors.clear();
    auto reply = invoke(app, id, "plugin:window|set_background_color",
                        nlohmann::json::parse(c.args), kService);
    EXPECT_EQ(reply.ok, c.ok) << c.args << ": " << reply.text;
    if (c.ok) {
      // at throws when the window has no stored colour, which gtest reports as a failure.
      EXPECT_EQ(app.fake->colors.at(id), c.color) << c.args;
    } else {
      EXPECT_TRUE(app.fake->colors.empty()) << c.args;
    }
  }
}

TEST_F(PageCommands, PluginCommandsRunOnlyWhenGranted) {
  std::string seen;
  WindowId seen_id = 0;
  // The handler records the window label and compact argument dump it received, and the window id,
  // so the test can see what reached it.
  ASSERT_TRUE(
      register_command(*app, "plugin:dialog|message",
                       [&](const CommandInvocation& call) -> Result<nlohmann::json, BoxedError> {
                         seen = call.window.label() + " " + call.args.dump();
                         seen_id = call.window.id();
                         return nlohmann::json("shown");
                       }));
  // A second registration under a name already taken is refused.
  EXPECT_FALSE(register_command(*app, "plugin:dialog|message", {}));

  const nlohmann::json args = {{"message", "hi"}};
  // Registered but not yet granted: refused, and the handler does not run.
  EXPECT_FALSE(invoke(app, id, "plugin:dialog|message", args, kLocal).ok);
  EXPECT_TRUE(seen.empty());

  // dialog:allow-message for local pages in any window lets the same call through.
  grant_local("dialogs", "dialog:allow-message");
  auto reply = invoke(app, id, "plugin:dialog|message", args, kLocal);
  EXPECT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.value, "shown");
  EXPECT_EQ(seen, R"(main {"message":"hi"})");
  EXPECT_EQ(seen_id, id);
}

TEST_F(PageCommands, AThrowingHandlerRejectsNamingTheCommand) {
  ASSERT_TRUE(register_command(*app, "plugin:dialog|message",
                               [](const CommandInvocation&) -> Result<nlohmann::json, BoxedError> {
                                 throw std::runtime_error("boom");
                               }));
  grant_local("dialogs", "dialog:allow-message");
  // An exception from a handler becomes a rejection reading "command <name> failed: " followed by
  // the exception's message.
  auto reply = invoke(app, id, "plugin:dialog|message", nlohmann::json::object(), kLocal);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "command plugin:dialog|message failed: boom");
}

TEST_F(PageCommands, CommandFromAClosedWindowIsRejected) {
  // Once the user has closed the window, commands carrying its id are refused and reach no backend
  // call.
  app.fake->user_closes(id);
  auto reply = invoke(app, id, "plugin:window|start_dragging", nlohmann::json::object(), kLocal);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(app.fake->calls.empty());
}

}  // namespace
}  // namespace tarp
