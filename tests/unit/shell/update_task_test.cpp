// The update procedure against stand-ins of the updater and the dialogs, and the four dialogs'
// texts.
#include "update_task.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "update_dialogs.hpp"

namespace tolvaren {
namespace {

using tarp::AvailableUpdate;
using tarp::Updater;
using tarp::UpdaterError;
using tarp::UpdaterErrorKind;

// Each enum picks how one recorded step behaves, so each case in the table reads as a list of
// outcomes.
enum class Check { kFails, kNothingNewer, kOffers };
enum class Ask { kYes, kNo, kPanics };
enum class Install { kReturns, kFails };

// A road whose every step writes what it did into `log`.
struct Recorder {
  // note locks this mutex, so the steps may write to log from whichever thread runs them.
  std::mutex mutex;
  std::vector<std::string> log;

  void note(std::string what) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(what));
  }

  // Every callback captures this, so the Recorder must outlive the returned road and any task
  // still using it. Each case below makes a fresh Recorder.
  UpdateRoad road(bool build_ok, Check check, Ask ask, Install install,
                  bool notices_panic = false) {
    UpdateRoad r;
    r.delay = [this] { note("delay"); };
    r.build_updater = [this, build_ok]() -> tarp::Result<Updater, UpdaterError> {
      note("build");
      // An updater that cannot be built ends the procedure after "build" in both modes; the table
      // expects no notice in that case.
      if (!build_ok) return UpdaterError{UpdaterErrorKind::kInvalidSettings, "no key"};
      return Updater{};
    };
    r.check =
        [this,
         check](Updater) -> tarp::Task<tarp::Result<std::optional<AvailableUpdate>, UpdaterError>> {
      note("check");
      if (check == Check::kFails)
        co_return UpdaterError{UpdaterErrorKind::kRequestFailed, "offline"};
      // An empty optional means the check found nothing newer. kOffers returns version
      // "1.0.0-beta.2+7", which ask and install then write into their log lines.
      if (check == Check::kNothingNewer) co_return std::optional<AvailableUpdate>{};
      AvailableUpdate update;
      update.version = "1.0.0-beta.2+7";
      co_return std::optional<AvailableUpdate>(update);
    };
    r.ask = [this, ask](std::string version) {
      note("ask " + version);
      // A throw here models a question dialog that cannot be shown. The table expects the
      // procedure to stop after "ask" and still end ok.
      if (ask == Ask::kPanics) throw std::runtime_error("no dialog");
      return ask == Ask::kYes;
    };
    r.fetch_and_install =
        [this, install](
            Updater, AvailableUpdate update) -> tarp::Task<tarp::Result<tarp::Unit, UpdaterError>> {
      note("install " + update.version);
      if (install == Install::kFails) {
        co_return UpdaterError{UpdaterErrorKind::kBadStatus,
                               "Download request failed with status: 404 Not Found"};
      }
      co_return tarp::Unit{};
    };
    // Builds each notice from its log name: the notice logs, then throws when notices_panic is
    // set. The table expects the throw to change nothing in the log.
    auto notice = [this, notices_panic](const char* name) {
      return [this, name, notices_panic] {
        note(name);
        if (notices_panic) throw std::runtime_error("no dialog");
      };
    };
    r.update_failed_notice = notice("failed notice");
    r.up_to_date_notice = notice("up-to-date notice");
    r.check_failed_notice = notice("check-failed notice");
    r.restart = [this] { note("restart"); };
    return r;
  }
};

using Log = std::vector<std::string>;

// interactive only adds the check-failed and up-to-date notices. The failed notice after an
// install error appears in both modes, and a throwing notice or question never makes the
// procedure's own result fail.
TEST(UpdateProcedure, EveryOutcomeTakesItsRoad) {
  struct Case {
    const char* name;
    bool interactive;
    bool build_ok;
    Check check;
    Ask ask;
    Install install;
    bool notices_panic;
    Log expected;
  };
  // The offered version as check returns it, written into the ask and install lines.
  const std::string ask = "ask 1.0.0-beta.2+7";
  const std::string install = "install 1.0.0-beta.2+7";
  const Case cases[] = {
      {"updater cannot be built",
       false,
       false,
       Check::kOffers,
       Ask::kYes,
       Install::kReturns,
       false,
       {"build"}},
      {"updater cannot be built, interactive",
       true,
       false,
       Check::kOffers,
       Ask::kYes,
       Install::kReturns,
       false,
       {"build"}},
      {"check fails",
       false,
       true,
       Check::kFails,
       Ask::kYes,
       Install::kReturns,
       false,
       {"build", "check"}},
      {"check fails, interactive",
       true,
       true,
       Check::kFails,
       Ask::kYes,
       Install::kReturns,
       false,
       {"build", "check", "check-failed notice"}},
      {"check fails, interactive, notice fails",
       true,
       true,
       Check::kFails,
       Ask::kYes,
       Install::kReturns,
       true,
       {"build", "check", "check-failed notice"}},
      {"nothing newer",
       false,
       true,
       Check::kNothingNewer,
       Ask::kYes,
       Install::kReturns,
       false,
       {"build", "check"}},
      {"nothing newer, interactive",
       true,
       true,
       Check::kNothingNewer,
       Ask::kYes,
       Install::kReturns,
       false,
       {"build", "check", "up-to-date notice"}},
      {"user says later",
       false,
       true,
       Check::kOffers,
       Ask::kNo,
       Install::kReturns,
       false,
       {"build", "check", ask}},
      {"question cannot be shown",
       false,
       true,
       Check::kOffers,
       Ask::kPanics,
       Install::kReturns,
       false,
       {"build", "check", ask}},
      {"install step returns",
       false,
       true,
       Check::kOffers,
       Ask::kYes,
       Install::kReturns,
       false,
       {"build", "check", ask, install, "restart"}},
      {"download, verification or install fails",
       false,
       true,
       Check::kOffers,
       Ask::kYes,
       Install::kFails,
       false,
       {"build", "check", ask, install, "failed notice"}},
      {"failure notice cannot be shown",
       false,
       true,
       Check::kOffers,
       Ask::kYes,
       Install::kFails,
       true,
       {"build", "check", ask, install, "failed notice"}},
      {"interactive install fails",
       true,
       true,
       Check::kOffers,
       Ask::kYes,
       Install::kFails,
       false,
       {"build", "check", ask, install, "failed notice"}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    // block_on runs the procedure to its end. ok is expected in every case, so failures show only
    // through the log.
    auto done = tarp::block_on(check_and_install_update_on(
        recorder.road(c.build_ok, c.check, c.ask, c.install, c.notices_panic), c.interactive));
    EXPECT_TRUE(done.ok()) << c.name;
    EXPECT_EQ(recorder.log, c.expected) << c.name;
  }
}

// run_update_check_on runs the non-interactive procedure after delay. A delay that throws is still
// logged, and the check goes on.
TEST(UpdateCheck, DelayComesFirstAndItsFailureDoesNotStopTheCheck) {
  for (bool delay_fails : {false, true}) {
    Recorder recorder;
    auto road = recorder.road(true, Check::kNothingNewer, Ask::kNo, Install::kReturns);
    if (delay_fails) {
      // Replaces the recorded delay after the road is built. It captures recorder by reference,
      // and recorder stays alive through block_on.
      road.delay = [&recorder] {
        recorder.note("delay");
        throw std::runtime_error("interrupted");
      };
    }
    ASSERT_TRUE(tarp::block_on(run_update_check_on(std::move(road))).ok());
    // Not interactive: nothing newer gives no notice.
    EXPECT_EQ(recorder.log, (Log{"delay", "build", "check"})) << delay_fails;
  }
}

// The message embeds the version exactly as given, pre-release and build parts included, next to
// the fixed current version 0.2.1. The buttons carry custom labels for both choices.
TEST(UpdateDialogs, QuestionNamesTheOfferedVersionUnchanged) {
  for (const char* version : {"0.3.0", "1.0.0-beta.2+7", "10.20.30"}) {
    // A default ApplicationHandle is enough to build the request; showing it is another matter, as
    // the last test shows.
    auto q = update_question(tarp::ApplicationHandle{}, version);
    EXPECT_EQ(q.title, "Có bản Tolvaren mới");
    EXPECT_EQ(q.message, "Đã có Tolvaren " + std::string(version) +
                             " (bạn đang dùng 0.2.1).\n\nCập nhật chỉ mất vài giây, app sẽ tự "
                             "mở lại. Bài học và tài khoản của bạn giữ nguyên.");
    EXPECT_EQ(q.severity, tarp::DialogSeverity::kInfo);
    auto* buttons = std::get_if<tarp::OkCancelCustomButtons>(&q.buttons);
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->ok_label, "Cập nhật ngay");
    EXPECT_EQ(buttons->cancel_label, "Để sau");
  }
}

// The toolkit lays the question out on the main thread: its length has a bound whatever the
// version it is given.
TEST(UpdateDialogs, QuestionStaysBoundedWhateverTheVersion) {
  const tarp::ApplicationHandle none;
  // With an empty version, the message length is that of the fixed sentence alone.
  const std::size_t sentence = update_question(none, "").message.size();
  const std::string longest(tarp::kMaxVersionBytes, '7');
  // A version of exactly kMaxVersionBytes adds all its bytes. A 10,000,000-byte version adds only
  // kMaxVersionBytes, so it is cut to the bound.
  EXPECT_EQ(update_question(none, longest).message.size(), sentence + longest.size());
  EXPECT_EQ(update_question(none, std::string(10'000'000, '7')).message.size(),
            sentence + tarp::kMaxVersionBytes);
}

TEST(UpdateDialogs, NoticesExactly) {
  struct Case {
    tarp::DialogRequest request;
    const char* title;
    const char* message;
  };
  const tarp::ApplicationHandle none;
  const Case cases[] = {
      {update_failed_notice(none, "https://tolvaren.vn"), "Chưa cập nhật được",
       "Tải bản mới không thành công. Bạn có thể tải bản cài mới tại https://tolvaren.vn/ung-dung"},
      {update_failed_notice(none, "http://127.0.0.1:19207/khoa-hoc"), "Chưa cập nhật được",
       "Tải bản mới không thành công. Bạn có thể tải bản cài mới tại "
       "http://127.0.0.1:19207/khoa-hoc/ung-dung"},
      {up_to_date_notice(none), "Tolvaren", "Bạn đang dùng bản mới nhất (0.2.1)."},
      {check_failed_notice(none), "Tolvaren",
       "Chưa kiểm tra được bản cập nhật. Kiểm tra kết nối mạng rồi thử lại giúp mình."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.title, c.title);
    EXPECT_EQ(c.request.message, c.message);
    EXPECT_EQ(c.request.severity, tarp::DialogSeverity::kInfo);
    EXPECT_TRUE(std::holds_alternative<tarp::OkButton>(c.request.buttons)) << c.title;
  }
}

// Without the dialog plugin the job cannot show its dialog: it ends with an exception, which
// the task sees as a join error.
TEST(UpdateDialogs, JobsPanicWhenNoDialogCanBeShown) {
  // With a default handle, both jobs throw std::runtime_error instead of returning.
  EXPECT_THROW(ask_to_install_update(tarp::ApplicationHandle{}, "1.0.0"), std::runtime_error);
  EXPECT_THROW(show_update_failed_notice(tarp::ApplicationHandle{}), std::runtime_error);
}

}  // namespace
}  // namespace tolvaren
