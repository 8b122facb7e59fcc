#include "update_task.hpp"

#include <chrono>
#include <utility>

#include "update_dialogs.hpp"

namespace tolvaren {
namespace {

constexpr std::chrono::seconds kStartupDelay{4};

// Runs a notice as a blocking job and waits for it; how it ended is of no interest.
tarp::Task<void> show_notice(const std::function<void()>& notice) {
  auto job = tarp::run_blocking_job([notice] { notice(); });
  (void)co_await tarp::await_task_result(job);
}

}  // namespace

UpdateRoad platform_update_road(tarp::ApplicationHandle app) {
  UpdateRoad road;
  road.delay = startup_update_delay;
  road.build_updater = [app] { return tarp::updater_build(app); };
  road.check = [](tarp::Updater updater) { return tarp::check_for_update(std::move(updater)); };
  road.fetch_and_install = [](tarp::Updater updater, tarp::AvailableUpdate update) {
    // No progress is shown: both callbacks do nothing.
    return tarp::fetch_and_install_update(
        std::move(updater), std::move(update), [](std::size_t, std::optional<std::uint64_t>) {},
        [] {});
  };
  road.ask = [app](std::string version) { return ask_to_install_update(app, std::move(version)); };
  road.update_failed_notice = [app] { show_update_failed_notice(app); };
  road.up_to_date_notice = [app] { show_up_to_date_notice(app); };
  road.check_failed_notice = [app] { show_check_failed_notice(app); };
  road.restart = [app] { tarp::restart_application(app); };
  return road;
}

void startup_update_delay() {
  tarp::sleep_thread(kStartupDelay);
}

tarp::Task<void> run_update_check(tarp::ApplicationHandle app) {
  co_await run_update_check_on(platform_update_road(std::move(app)));
}

tarp::Task<void> check_and_install_update(tarp::ApplicationHandle app, bool interactive) {
  co_await check_and_install_update_on(platform_update_road(std::move(app)), interactive);
}

tarp::Task<void> run_update_check_on(UpdateRoad road) {
  // The delay's outcome is not examined: a delay job that failed counts as the time passed.
  auto delay = tarp::run_blocking_job([wait = road.delay] { wait(); });
  (void)co_await tarp::await_task_result(delay);
  co_await check_and_install_update_on(std::move(road), /*interactive=*/false);
}

tarp::Task<void> check_and_install_update_on(UpdateRoad road, bool interactive) {
  auto updater = road.build_updater();
  if (!updater) co_return;

  auto checked = co_await road.check(*updater);
  if (!checked) {
    if (interactive) co_await show_notice(road.check_failed_notice);
    co_return;
  }
  if (!checked->has_value()) {
    if (interactive) co_await show_notice(road.up_to_date_notice);
    co_return;
  }
  tarp::AvailableUpdate update = std::move(**checked);

  // A question that could not be shown counts as "later".
  auto question =
      tarp::run_blocking_job([ask = road.ask, version = update.version] { return ask(version); });
  auto answer = co_await tarp::await_task_result(question);
  if (!answer || !*answer) co_return;

  auto installed = co_await road.fetch_and_install(std::move(updater).value(), std::move(update));
  if (installed) {
    // The install step returned: the new version runs after a restart.
    road.restart();
    co_return;
  }
  co_await show_notice(road.update_failed_notice);
}

}  // namespace tolvaren
