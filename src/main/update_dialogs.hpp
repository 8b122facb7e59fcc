// The four dialogs of the update road: the question that offers a new version, the notice
// after a failed download or installation, and the two notices of an interactive check.
#pragma once

#include <string>
#include <string_view>

#include "tarp/app.hpp"
#include "tarp/plugins/dialog.hpp"

namespace tolvaren {

// The dialogs as they are shown; `service_url` is the text of TOLVAREN_URL.
tarp::DialogRequest update_question(const tarp::ApplicationHandle& app, std::string_view version);
tarp::DialogRequest update_failed_notice(const tarp::ApplicationHandle& app,
                                         std::string_view service_url);
tarp::DialogRequest up_to_date_notice(const tarp::ApplicationHandle& app);
tarp::DialogRequest check_failed_notice(const tarp::ApplicationHandle& app);

// Blocking jobs: each shows its dialog and waits for the user. A dialog that cannot be shown
// ends the job with an exception, which its awaiter sees as a join error.
bool ask_to_install_update(tarp::ApplicationHandle app, std::string version);
void show_update_failed_notice(tarp::ApplicationHandle app);
void show_up_to_date_notice(tarp::ApplicationHandle app);
void show_check_failed_notice(tarp::ApplicationHandle app);

}  // namespace tolvaren
