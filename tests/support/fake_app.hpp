// An application built on the fake backend, with the test manifests of manifest_fixture.hpp.
#pragma once

#include <memory>

#include "fake_backend.hpp"
#include "manifest_fixture.hpp"
#include "tarp/app.hpp"
#include "tarp/context.hpp"

namespace tarp::testing {

inline AppContext manifest_context(ManifestMap manifests = fixture_manifests()) {
  AppContext context;
  context.authority = AccessAuthority(std::move(manifests));
  return context;
}

// Builds the application on a fresh fake backend, which `fake` then points at.
struct FakeApp {
  FakeBackend* fake = nullptr;
  std::optional<Application> app;

  explicit FakeApp(AppBuilder builder = create_app_builder()) {
    auto backend = std::make_unique<FakeBackend>();
    fake = backend.get();
    auto built =
        backend::build_application_with(std::move(builder), manifest_context(), hand_over(backend));
    if (built) app.emplace(std::move(built).value());
  }
  // The windows' handlers hold the application for as long as their windows exist, and the
  // fake keeps every window's settings: those go first, so the application can go too.
  ~FakeApp() {
    if (app) fake->created.clear();
  }
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;
  Application& operator*() { return *app; }
};

}  // namespace tarp::testing
