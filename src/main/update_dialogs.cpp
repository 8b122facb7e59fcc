#include "update_dialogs.hpp"

#include <stdexcept>

#include "service_url.hpp"
#include "tarp/plugins/updater.hpp"

namespace tolvaren {
namespace {

// Shows the dialog and gives the answer; a dialog that is not shown is a panic of the job.
bool show(const tarp::ApplicationHandle& app, const tarp::DialogRequest& request) {
  auto answer = tarp::show_message_dialog(app, request);
  if (!answer) throw std::runtime_error(answer.error().message);
  return *answer;
}

}  // namespace

tarp::DialogRequest update_question(const tarp::ApplicationHandle& app, std::string_view version) {
  // The updater offers no longer version, so this only keeps the question's length bounded
  // whatever it is given (the toolkit lays the whole text out on the main thread).
  version = version.substr(0, tarp::kMaxVersionBytes);
  auto request = tarp::message_dialog(
      app, "Đã có Tolvaren " + std::string(version) +
               " (bạn đang dùng 0.2.1).\n\nCập nhật chỉ mất vài giây, app sẽ tự mở lại. Bài học "
               "và tài khoản của bạn giữ nguyên.");
  request.title = "Có bản Tolvaren mới";
  request.buttons = tarp::OkCancelCustomButtons{"Cập nhật ngay", "Để sau"};
  return request;
}

tarp::DialogRequest update_failed_notice(const tarp::ApplicationHandle& app,
                                         std::string_view service_url) {
  auto request =
      tarp::message_dialog(app, "Tải bản mới không thành công. Bạn có thể tải bản cài mới tại " +
                                    std::string(service_url) + "/ung-dung");
  request.title = "Chưa cập nhật được";
  return request;
}

tarp::DialogRequest up_to_date_notice(const tarp::ApplicationHandle& app) {
  auto request = tarp::message_dialog(app, "Bạn đang dùng bản mới nhất (0.2.1).");
  request.title = "Tolvaren";
  return request;
}

tarp::DialogRequest check_failed_notice(const tarp::ApplicationHandle& app) {
  auto request = tarp::message_dialog(
      app, "Chưa kiểm tra được bản cập nhật. Kiểm tra kết nối mạng rồi thử lại giúp mình.");
  request.title = "Tolvaren";
  return request;
}

bool ask_to_install_update(tarp::ApplicationHandle app, std::string version) {
  return show(app, update_question(app, version));
}

void show_update_failed_notice(tarp::ApplicationHandle app) {
  (void)show(app, update_failed_notice(app, kTolvarenUrl));
}

void show_up_to_date_notice(tarp::ApplicationHandle app) {
  (void)show(app, up_to_date_notice(app));
}

void show_check_failed_notice(tarp::ApplicationHandle app) {
  (void)show(app, check_failed_notice(app));
}

}  // namespace tolvaren
