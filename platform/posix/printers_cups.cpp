/*
 * Lists the names of the CUPS server's print queues, local ones first. ListPrinters sends one
 * request and passes the answer to PrinterNamesFromIppResponse, which gathers a name and a type
 * for each printer from the flat attribute list and sorts them into two groups.
 */
#include <cups/cups.h>

#include <memory>
#include <string_view>

#include "platform/posix/cups_printers.h"
#include "platform/printers.h"

namespace platform {

std::vector<std::string> PrinterNamesFromIppResponse(ipp_t* response) {
    std::vector<std::string> local, remote;
    if (!response) return local;
    // Name and type come as separate attributes in no promised order, so the choice of group waits
    // until the record ends.
    std::string name;
    int type = 0;
    bool inPrinter = false;
    auto finish = [&] {
        // The type is a set of bits. A printer that sends none keeps 0 and counts as local.
        if (inPrinter && !name.empty()) ((type & CUPS_PRINTER_REMOTE) ? remote : local).push_back(name);
        name.clear();
        type = 0;
        inPrinter = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* attr = ippGetName(a);
        if (!attr || ippGetGroupTag(a) != IPP_TAG_PRINTER) {
            finish();  // a separator or another group ends the record
            continue;
        }
        inPrinter = true;
        std::string_view n = attr;
        if (n == "printer-name") {
            if (const char* v = ippGetString(a, 0, nullptr)) name = v;
        } else if (n == "printer-type" && ippGetValueTag(a) == IPP_TAG_ENUM) {
            type = ippGetInteger(a, 0);
        }
    }
    finish();
    // The server's order is kept within each group: remote A, local B, remote C come out as B, A,
    // C.
    local.insert(local.end(), remote.begin(), remote.end());
    return local;
}

std::vector<std::string> ListPrinters() {
    static const char* const kAttributes[] = {"printer-name", "printer-type"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // Only the queues this user is allowed to print to.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requested-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof kAttributes / sizeof kAttributes[0]), nullptr, kAttributes);
    // cupsDoRequest takes the request and frees it.
    struct IppDeleter {
        void operator()(ipp_t* p) const { ippDelete(p); }
    };
    std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // A failed request gives the same empty list as a server without printers.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return {};
    return PrinterNamesFromIppResponse(response.get());
}

}  // namespace platform
