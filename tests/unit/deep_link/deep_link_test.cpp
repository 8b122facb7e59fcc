/*
 * Checks the deep-link plugin's helpers and how they are wired into an application: which
 * command-line arguments count as a link, how schemes are read from the plugin's desktop settings,
 * which event payloads reach a listener, and what forwarding arguments raises. The plugin tests
 * build a DeepLinkApp on a fake backend, register a listener, then emit or forward and call pump
 * on the fake so that queued deliveries run before anything is counted. Each table-driven test
 * tags its expectations with the case name, so a failure points at its row.
 */
#include "tarp/plugins/deep_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_app.hpp"

namespace tarp {
namespace {

// The scheme list the helper tests pass in; it is the same scheme that DeepLinkApp writes into the
// plugin settings.
const std::vector<std::string> kSchemes = {"tolvaren"};

// An application with the deep-link plugin configured for the "tolvaren" scheme.
struct DeepLinkApp {
  // Non-owning pointer into the backend, whose ownership passes to the application through
  // hand_over; tests keep it so they can pump the fake's queue.
  testing::FakeBackend* fake = nullptr;
  // Empty when the build fails, so each test asserts on it before using it.
  std::optional<Application> app;

  DeepLinkApp() {
    auto builder = create_app_builder();
    EXPECT_TRUE(add_plugin(builder, init_deep_link_plugin()));
    auto context = testing::manifest_context();
    // Set on the context before the context is moved into the build, so the built application
    // carries this scheme list.
    context.config.plugins["deep-link"] =
        nlohmann::json::parse(R"({"desktop":{"schemes":["tolvaren"]}})");
    auto backend = std::make_unique<testing::FakeBackend>();
    // Taken before hand_over moves the unique_ptr away, because the pointer cannot be reached
    // after that.
    fake = backend.get();
    auto built = backend::build_application_with(std::move(builder), std::move(context),
                                                 testing::hand_over(backend));
    if (built) app.emplace(std::move(built).value());
    fake->host->ready();
  }
};

// A link counts only when the list is exactly the program plus one argument of a configured
// scheme. The scheme matches regardless of case and comes back lower-cased in href. Any extra
// argument, before or after the link, rejects it.
TEST(DeepLinkArguments, OnlyTheOneArgumentAfterTheProgramOfAConfiguredScheme) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* link;  // nullptr: none
  } cases[] = {
      {"one link", {"/bin/t", "tolvaren://dang-nhap?ve=a"}, "tolvaren://dang-nhap?ve=a"},
      {"scheme in capitals", {"/bin/t", "TOLVAREN://dang-nhap?ve=a"}, "tolvaren://dang-nhap?ve=a"},
      {"any address of the scheme", {"/bin/t", "tolvaren:x"}, "tolvaren:x"},
      {"program only", {"/bin/t"}, nullptr},
      {"nothing at all", {}, nullptr},
      {"link followed by another argument", {"/bin/t", "tolvaren://dang-nhap?ve=a", "-v"}, nullptr},
      {"link after another argument", {"/bin/t", "-v", "tolvaren://dang-nhap?ve=a"}, nullptr},
      {"other scheme", {"/bin/t", "https://tolvaren.vn/"}, nullptr},
      {"not an address", {"/bin/t", "dang-nhap?ve=a"}, nullptr},
      {"empty argument", {"/bin/t", ""}, nullptr},
  };
  for (const auto& c : cases) {
    auto link = deep_link_of_arguments(c.arguments, kSchemes);
    if (c.link == nullptr) {
      EXPECT_FALSE(link) << c.name;
    } else {
      ASSERT_TRUE(link) << c.name;
      EXPECT_EQ(link->href(), c.link) << c.name;
    }
  }
}

// Schemes come from the "desktop" member, which may be one object or an array of objects. They are
// lower-cased and repeats are dropped in first-seen order, so "Tolvaren" then "tolvaren" gives one
// entry. Empty strings and values that are not strings are passed over, and no desktop member, or
// settings that are not an object, give an empty list.
TEST(DeepLinkSchemes, ReadFromTheDesktopEntryOfTheSettings) {
  struct Case {
    const char* name;
    const char* settings;
    std::vector<std::string> schemes;
  } cases[] = {
      {"the program's own", R"({"desktop":{"schemes":["tolvaren"]}})", {"tolvaren"}},
      {"a list of entries, lower-cased, without repeats",
       R"({"desktop":[{"schemes":["Tolvaren","x-a"]},{"schemes":["tolvaren"]}]})",
       {"tolvaren", "x-a"}},
      {"unusable entries passed over", R"({"desktop":{"schemes":["", 3, "ok"]}})", {"ok"}},
      {"no desktop entry", R"({"mobile":[{"host":"a"}]})", {}},
      {"not an object", R"(["tolvaren"])", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deep_link_schemes(nlohmann::json::parse(c.settings)), c.schemes) << c.name;
  }
}

// A payload is delivered only as an array whose every element is a string parsing as an absolute
// URL. A single bad element drops the whole event, not just that element.
TEST(DeepLinkPlugin, ListenerGetsOnlyPayloadsOfAbsoluteAddresses) {
  DeepLinkApp app;
  ASSERT_TRUE(app.app);
  std::vector<std::vector<std::string>> seen;
  ASSERT_TRUE(listen_deep_links(*app.app, [&](std::vector<Url> links) {
    std::vector<std::string> texts;
    for (const auto& l : links) texts.push_back(l.href());
    seen.push_back(texts);
  }));
  struct Case {
    const char* name;
    const char* payload;
    bool delivered;
  } cases[] = {
      {"one link", R"(["tolvaren://dang-nhap?ve=a"])", true},
      {"two links", R"(["tolvaren://a", "https://tolvaren.vn/"])", true},
      {"a string, not an array", R"("tolvaren://dang-nhap?ve=a")", false},
      {"an object", R"({"urls":["tolvaren://a"]})", false},
      {"a number among the links", R"(["tolvaren://a", 7])", false},
      {"a relative address among the links", R"(["tolvaren://a", "/dang-nhap"])", false},
      {"null", "null", false},
  };
  for (const auto& c : cases) {
    // Cleared for each case so the count covers only that case's emit.
    seen.clear();
    emit_event(*app.app, std::string(kDeepLinkEvent), nlohmann::json::parse(c.payload));
    // Listener callbacks run only when the fake's queue is pumped, so the size is read after this
    // call.
    app.fake->pump();
    EXPECT_EQ(seen.size(), c.delivered ? 1u : 0u) << c.name;
  }
}

// Of the four forwards, only the first is exactly the program plus one link of the scheme. Its
// event payload is a JSON array holding that link with the scheme lower-cased.
TEST(DeepLinkPlugin, ForwardedArgumentsRaiseTheEventForOneLinkOnly) {
  DeepLinkApp app;
  ASSERT_TRUE(app.app);
  std::vector<std::string> payloads;
  listen_event(*app.app, std::string(kDeepLinkEvent),
               [&](const nlohmann::json& payload) { payloads.push_back(payload.dump()); });

  forward_args_to_deep_links(*app.app, {"/bin/t", "TOLVAREN://dang-nhap?ve=abc"});
  forward_args_to_deep_links(*app.app, {"/bin/t"});
  forward_args_to_deep_links(*app.app, {"/bin/t", "tolvaren://dang-nhap?ve=x", "--more"});
  forward_args_to_deep_links(*app.app, {"/bin/t", "mailto:an@tolvaren.vn"});
  app.fake->pump();
  EXPECT_EQ(payloads, std::vector<std::string>{R"(["tolvaren://dang-nhap?ve=abc"])"});
}

// Without the plugin, both getters report failure as a value, and forwarding does nothing.
TEST(DeepLinkPlugin, MissingPluginIsAnErrorForItsCallers) {
  testing::FakeApp app;
  ASSERT_TRUE(app.app);
  EXPECT_FALSE(get_launch_deep_links(*app));
  EXPECT_FALSE(listen_deep_links(*app, [](std::vector<Url>) {}));
  forward_args_to_deep_links(*app, {"/bin/t", "tolvaren://dang-nhap?ve=a"});  // No effect.
}

}  // namespace
}  // namespace tarp
