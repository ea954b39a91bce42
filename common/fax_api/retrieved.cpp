/*
 * Joins the API base, the fax id escaped as a path segment and the token escaped as a query value.
 */
#include "common/fax_api/retrieved.h"

#include "common/text.h"

namespace zelto {

std::string RetrievedUrl(std::string_view apiBase, std::string_view fileId, std::string_view token) {
    std::string url(apiBase);
    url.append("ReceiveFax/")
        .append(UrlSafe(fileId, UrlPart::PathSegment))
        .append("/Retrieved?token=")
        .append(UrlSafe(token, UrlPart::QueryValue));
    return url;
}

}  // namespace zelto
