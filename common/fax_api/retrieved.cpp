#include "common/fax_api/retrieved.h"

namespace zelto {

std::string RetrievedUrl(std::string_view apiBase, std::string_view fileId, std::string_view token) {
    std::string url(apiBase);
    url.append("ReceiveFax/").append(fileId).append("/Retrieved?token=").append(token);
    return url;
}

}  // namespace zelto
