// The update task: 4 seconds after start-up, one check for a newer signed version, the
// question to the user, and on consent the download, verification and installation.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tarp/app.hpp"
#include "tarp/plugins/updater.hpp"
#include "tarp/tasks.hpp"

namespace tolvaren {

// The platform operations the update road calls, in one record so that tests can stand in
// for the updater and the dialogs. The dialog steps and the delay are blocking-job bodies.
struct UpdateRoad {
  std::function<void()> delay;
  std::function<tarp::Result<tarp::Updater, tarp::UpdaterError>()> build_updater;
  std::function<tarp::Task<tarp::Result<std::optional<tarp::AvailableUpdate>, tarp::UpdaterError>>(
      tarp::Updater)>
      check;
  std::function<tarp::Task<tarp::Result<tarp::Unit, tarp::UpdaterError>>(tarp::Updater,
                                                                         tarp::AvailableUpdate)>
      fetch_and_install;
  std::function<bool(std::string version)> ask;
  std::function<void()> update_failed_notice;
  std::function<void()> up_to_date_notice;
  std::function<void()> check_failed_notice;
  // Ends this run and starts the program anew; returns only in tests.
  std::function<void()> restart;
};

// The road of the running application: its updater, its dialogs, its restart.
UpdateRoad platform_update_road(tarp::ApplicationHandle app);

// The blocking job of the start-up delay: 4 seconds.
void startup_update_delay();

// The task that the setup hook starts once: the delay, then the procedure, not interactive.
tarp::Task<void> run_update_check(tarp::ApplicationHandle app);

// The update procedure. When `interactive`, no newer version and a failed check are each
// reported in a notice; otherwise both end it silently.
tarp::Task<void> check_and_install_update(tarp::ApplicationHandle app, bool interactive);

// The same two on a given road.
tarp::Task<void> run_update_check_on(UpdateRoad road);
tarp::Task<void> check_and_install_update_on(UpdateRoad road, bool interactive);

}  // namespace tolvaren
