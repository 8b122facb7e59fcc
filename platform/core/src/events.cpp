// Application events: listeners by name, always called on the main thread from the loop.
#include "runtime.hpp"

namespace tarp {

void emit_event(const ApplicationHandle& app, std::string name, nlohmann::json payload) {
  app.runtime().emit(std::move(name), std::move(payload));
}

EventListenerId listen_event(const ApplicationHandle& app, std::string name,
                             EventListener listener) {
  return app.runtime().listen(std::move(name), std::move(listener));
}

void unlisten_event(const ApplicationHandle& app, EventListenerId id) {
  app.runtime().unlisten(id);
}

namespace detail {

void Runtime::queue_on_loop(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Until the loop runs there is nothing to run on; the jobs wait for it.
    if (!backend_ || !ready_) {
      pending_jobs_.push_back(std::move(job));
      return;
    }
  }
  backend_->post(std::move(job));
}

void Runtime::emit(std::string name, nlohmann::json payload) {
  std::weak_ptr<Runtime> weak = weak_from_this();
  queue_on_loop([weak, name = std::move(name), payload = std::move(payload)] {
    if (auto runtime = weak.lock()) runtime->deliver(name, payload);
  });
}

void Runtime::deliver(const std::string& name, const nlohmann::json& payload) {
  // Listeners are copied out first: one may add or remove listeners while it runs.
  std::vector<std::shared_ptr<EventListener>> calls;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.name == name) calls.push_back(l.call);
    }
  }
  for (const auto& call : calls) (*call)(payload);
}

EventListenerId Runtime::listen(std::string name, EventListener listener) {
  std::lock_guard lock(mutex_);
  EventListenerId id = next_listener_id_++;
  listeners_.push_back(
      Listener{id, std::move(name), std::make_shared<EventListener>(std::move(listener))});
  return id;
}

void Runtime::unlisten(EventListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

}  // namespace detail
}  // namespace tarp
