#pragma once

#include <string>
#include <string_view>

namespace zelto {

// The acknowledgement that a fax was printed: an empty-bodied PUT whose answer is not
// read. `apiBase` ends in "v1/".
std::string RetrievedUrl(std::string_view apiBase, std::string_view fileId, std::string_view token);

}  // namespace zelto
