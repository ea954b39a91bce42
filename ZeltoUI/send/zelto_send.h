#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace zelto::ui {

// Exit statuses of zelto-send.
enum ZeltoSendExit : int {
    kSendAccepted = 0,
    kSendCheckFailed = 1,      // a check failed, Print to Fax is off, or the document or settings file is unusable
    kSendUsage = 2,            // the command line itself is wrong
    kSendTransportFailed = 3,  // the service could not be reached; the fax was not sent
    kSendRejected = 4,         // the service answered but did not accept the fax
    kSendMayBeSent = 5,        // the whole document went up but no answer came: check before sending again
};

// zelto-send: sends a PDF as a fax with the Print-to-Fax dialog's checks and
// submission. `args` are the arguments after the program name; `programFolder` is
// where Settings.ini and LOG/ are looked for unless --settings says otherwise; `in`
// is read when the document is "-".
int RunZeltoSend(const std::vector<std::string>& args, const std::string& programFolder, std::istream& in,
                 std::ostream& out, std::ostream& err, bool showProgress);

}  // namespace zelto::ui
