// The single-instance plugin: claims the application's identifier at set-up, or hands this
// start over to the copy that holds it and ends the process.
#include "tarp/plugins/single_instance.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "handover_message.hpp"
#include "instance_channel.hpp"
#include "tarp/context.hpp"
#include "tarp/os.hpp"
#include "tarp/plugins/deep_link.hpp"

namespace tarp {
namespace {

void tell(const std::string& note) {
  if (!note.empty()) std::fprintf(stderr, "single-instance: %s\n", note.c_str());
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback)
      : callback_(std::make_shared<SecondInstanceCallback>(std::move(callback))) {}

  std::string_view name() const override { return "single-instance"; }

  Result<Unit, BoxedError> setup(Application& app) override {
    // Without an identifier there is nothing to name the lock by: every copy runs alone.
    if (app_context(app).config.identifier.empty()) return Unit{};
    single_instance::HandoverMessage message{single_instance::working_directory_text(),
                                             launch_arguments(app)};
    auto outcome = single_instance::claim_or_hand_over(
        app_context(app).config.identifier, message,
        // The channel lives inside the plugin, which the runtime owns: a strong handle here
        // would keep the runtime, and so the lock, the socket and the channel's thread, alive
        // for ever once the application is dropped (a later plugin's set-up failed).
        [weak = std::weak_ptr<detail::Runtime>(app.runtime_ptr()), callback = callback_](
            single_instance::HandoverMessage received, single_instance::Acknowledge acknowledge) {
          auto runtime = weak.lock();
          // The application is gone: the message is not taken, and the later start sees the
          // channel close without an answer.
          if (!runtime) return;
          const ApplicationHandle handle(std::move(runtime));
          auto handle_message = [callback, received = std::move(received),
                                 acknowledge](const ApplicationHandle& app) mutable {
            forward_args_to_deep_links(app, received.arguments);
            if (*callback) {
              (*callback)(app, std::move(received.arguments),
                          std::move(received.working_directory));
            }
            acknowledge();
          };
          // A channel that delivers on the main thread (the Windows message window) lets the
          // later start go when this returns: the message is handled here and now. One that
          // delivers on its own thread waits for the answer: the message is handled between
          // the loop's other events, and starts that arrive before the loop runs wait for it.
          if (on_main_thread(handle)) {
            handle_message(handle);
          } else {
            queue_on_event_loop(handle, std::move(handle_message));
          }
        });
    switch (outcome.role) {
      case single_instance::StartRole::kHandedOver:
        // Nothing else has been set up yet: no plugin, no toolkit, no window.
        tell(outcome.note);
        os::end_process(os::ProcessEnd::kSuccess);
      case single_instance::StartRole::kRefused:
        // Running would share the profile and the state with a copy that cannot be told of
        // this one, or with whatever holds the path.
        return BoxedError(outcome.note);
      case single_instance::StartRole::kFirst:
        tell(outcome.note);
        hold_ = std::move(outcome.hold);
        break;
      case single_instance::StartRole::kOrdinary:
        tell(outcome.note);
        break;
    }
    return Unit{};
  }

  // Releases the lock and removes the socket, so that a restart or a later start becomes the
  // first copy.
  void exit(Application&) override { hold_.reset(); }

 private:
  std::shared_ptr<SecondInstanceCallback> callback_;
  std::unique_ptr<single_instance::FirstCopyHold> hold_;
};

}  // namespace

std::unique_ptr<Plugin> init_single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_instance));
}

}  // namespace tarp
