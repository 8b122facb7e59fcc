// The plugin on a channel that delivers on the main thread, as the Windows message window does:
// there the later start is let go as soon as the receiver returns, so the deep-link plugin and
// the callback must have run by then. The channel here is a stand-in, linked in place of the
// system's: it keeps the receiver so that the test can deliver as that window would.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_app.hpp"
#include "instance_channel.hpp"
#include "tarp/plugins/deep_link.hpp"
#include "tarp/plugins/single_instance.hpp"

namespace tarp::single_instance {
namespace {

HandoverReceiver delivered_receiver;

class StandInHold final : public FirstCopyHold {
 public:
  bool listening() const override { return true; }
};

}  // namespace

std::string working_directory_text() {
  return "/first";
}

StartOutcome claim_or_hand_over(std::string_view, const HandoverMessage&,
                                HandoverReceiver receiver) {
  delivered_receiver = std::move(receiver);
  StartOutcome outcome;
  outcome.role = StartRole::kFirst;
  outcome.hold = std::make_unique<StandInHold>();
  return outcome;
}

}  // namespace tarp::single_instance

namespace tarp {
namespace {

TEST(SingleInstancePluginOnTheMainThread, MessageIsHandledBeforeTheReceiverReturns) {
  std::vector<std::string> log;
  auto builder = create_app_builder();
  ASSERT_TRUE(add_plugin(
      builder, init_single_instance_plugin(
                   [&](const ApplicationHandle&, std::vector<std::string> args, std::string dir) {
                     log.push_back("callback " + args.at(1) + " in " + dir);
                   })));
  ASSERT_TRUE(add_plugin(builder, init_deep_link_plugin()));
  auto context = testing::manifest_context();
  context.config.identifier = "vn.tolvaren.main-thread-test";
  context.config.plugins["deep-link"] =
      nlohmann::json::parse(R"({"desktop":{"schemes":["tolvaren"]}})");
  auto backend = std::make_unique<testing::FakeBackend>();
  auto* fake = backend.get();
  auto app = backend::build_application_with(std::move(builder), std::move(context),
                                             testing::hand_over(backend));
  ASSERT_TRUE(app);
  ASSERT_TRUE(single_instance::delivered_receiver);
  ASSERT_TRUE(listen_deep_links(
      *app, [&](std::vector<Url> links) { log.push_back("deep link " + links.at(0).href()); }));
  fake->host->ready();
  fake->pump();
  ASSERT_TRUE(on_main_thread(*app));

  const std::string link = "tolvaren://dang-nhap?ve=abc";
  single_instance::delivered_receiver(single_instance::HandoverMessage{"/second", {"/bin/t", link}},
                                      [&] { log.push_back("acknowledged"); });
  // The sender would be running again here.
  EXPECT_EQ(log, (std::vector<std::string>{"callback " + link + " in /second", "acknowledged"}));
  // The event raised by the deep-link plugin reaches its listener from the loop.
  fake->pump();
  EXPECT_EQ(log.back(), "deep link " + link);

  find_plugin(*app, "single-instance")->exit(*app);
  single_instance::delivered_receiver = {};
}

}  // namespace
}  // namespace tarp
