/*
 * Builds the header lines of two PUT requests; the destination text goes in unescaped, which is
 * why it must hold no line break.
 */
#include "common/fax_api/headers.h"

namespace zelto {

std::vector<std::string> SendFaxesHeaders(std::string_view faxes) {
    return {"cache-control: no-cache;", "faxes:" + std::string(faxes), "content-type: application/json",
            "x-quorim-origin: printapp"};
}

std::vector<std::string> RetrievedHeaders() { return {"cache-control: no-cache;", "x-quorim-origin: printapp"}; }

}  // namespace zelto
