#pragma once

#include <string>

namespace zelto {

// The print job's title travels beside the captured copy, in a file only the printing
// user may read, not on the client's command line, which every account can list.
inline constexpr const char* kDocumentNameSuffix = ".title";

// The title file of the captured copy at `pdfPath`.
inline std::string DocumentNameFile(const std::string& pdfPath) { return pdfPath + kDocumentNameSuffix; }

}  // namespace zelto
