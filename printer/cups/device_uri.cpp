/*
 * Derives the paths the backend works with from the queue's device URI. The URI is taken apart
 * while still encoded and then decoded, and the decoded path is checked piece by piece, so an
 * encoded dot or slash is judged as what it becomes. The folder ends in a slash, which lets the
 * backend's paths be formed by plain concatenation.
 */
#include "printer/cups/device_uri.h"

namespace zelto::printer {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow: for "%2F" at the end i + 2 is the last index and passes, while
        // "%2" is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = HexValue(text[i + 1]);
        int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> InstallFolderFromUri(std::string_view uri) {
    constexpr std::string_view kScheme = "zelto:";
    if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.substr(0, 2) == "//") {
        // Only an empty or local authority: the folder is on this machine.
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    // "?" and "#" are looked for before decoding, so %3F can still stand for a question mark in a
    // folder's name.
    if (rest.empty() || rest.front() != '/' || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    auto path = PercentDecode(rest);
    // A decoded %00 would end the path early in calls that take a C string.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    // Every piece must be a real name: no "." or ".." that would lead elsewhere.
    size_t start = 1;
    while (start < path->size()) {
        size_t end = path->find('/', start);
        if (end == std::string::npos) end = path->size();
        std::string_view piece(path->data() + start, end - start);
        if (piece == "." || piece == "..") return std::nullopt;
        start = end + 1;
    }
    if (path->back() != '/') *path += '/';
    return path;
}

BackendPaths FormBackendPaths(const std::string& installFolder) {
    BackendPaths p;
    p.sampleOut = installFolder + "Xtra/SampleOut.pdf";
    p.spoolerFolder = installFolder + "Xtra/Prerequisite/kbgs/kbbin/bin/";
    p.spooler = p.spoolerFolder + "ZeltoSpooler";
    return p;
}

}  // namespace zelto::printer
