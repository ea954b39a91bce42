// The print queue's device URI, which names the folder the backend starts programs from.
#include "printer/cups/device_uri.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view uri = fuzz::AsText(data, size);
    auto folder = zelto::printer::InstallFolderFromUri(uri);
    if (!folder) return 0;

    // A plain absolute folder: no NUL, no piece that leads elsewhere.
    FUZZ_CHECK(folder->size() >= 1 && folder->front() == '/' && folder->back() == '/');
    FUZZ_CHECK(folder->find('\0') == std::string::npos);
    FUZZ_CHECK((*folder + "/").find("/../") == std::string::npos);
    FUZZ_CHECK((*folder).find("/./") == std::string::npos);
    FUZZ_CHECK(uri.rfind("zelto:", 0) == 0);

    // The folder read again as a URI names the same folder once its "%" are encoded. The
    // empty authority keeps a folder starting with "//" from being read as a host.
    std::string again = "zelto://";
    for (char c : *folder) again += c == '%' ? std::string("%25") : std::string(1, c);
    auto back = zelto::printer::InstallFolderFromUri(again);
    if (folder->find_first_of("?#") == std::string::npos) FUZZ_CHECK(back && *back == *folder);

    auto paths = zelto::printer::FormBackendPaths(*folder);
    FUZZ_CHECK(paths.spooler.rfind(*folder, 0) == 0 && paths.sampleOut.rfind(*folder, 0) == 0);
    return 0;
}
