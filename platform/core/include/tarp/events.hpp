// Named application events with JSON payloads ("deep-link://new-url").
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tarp/app.hpp"

namespace tarp {

using EventListenerId = std::uint64_t;
using EventListener = std::function<void(const nlohmann::json& payload)>;

// Delivers `payload` to every listener of `name`, on the main thread, after this returns
// (listeners never run inside the emitter's call). Safe from any thread.
void emit_event(const ApplicationHandle& app, std::string name, nlohmann::json payload);

// Adds a listener of `name`; it stays until removed. Safe from any thread.
EventListenerId listen_event(const ApplicationHandle& app, std::string name,
                             EventListener listener);

// Removes a listener; an unknown id is ignored.
void unlisten_event(const ApplicationHandle& app, EventListenerId id);

}  // namespace tarp
