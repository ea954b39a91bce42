#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zelto::ui {

// Exit codes of zelto-send.
enum ZeltoSendExit : int {
    kSendAccepted = 0,
    kSendCheckFailed = 1,      // token, numbers, e-mail address, or a document that cannot be read
    kSendUsage = 2,            // the command line itself is wrong
    kSendTransportFailed = 3,  // the service could not be reached
    kSendRejected = 4,         // the service answered but did not accept the fax
};

// zelto-send: sends a PDF as a fax with the Print-to-Fax dialog's checks and
// submission. `args` are the arguments after the program name; `programFolder` is
// where Settings.ini and LOG/ are looked for unless --settings says otherwise.
int RunZeltoSend(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                 std::ostream& err, bool showProgress);

}  // namespace zelto::ui
