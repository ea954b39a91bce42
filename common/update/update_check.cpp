#include "common/update/update_check.h"

#include <nlohmann/json.hpp>

#include "common/update/updater.h"

namespace zelto {

std::string InvalidVersionInfoMessage(std::string_view answer) {
    return "Version info on updates server is invalid:" + std::string(answer) + "\n";
}

std::string NewerVersionQuestion(const Version& r, std::string_view announced) {
    return "A newer version of this program is available. \n\nCurrent version: " + std::to_string(r.major) + "." +
           std::to_string(r.minor) + "." + std::to_string(r.build) + "." + std::to_string(r.revision) +
           "\nNew Version: " + std::string(announced) + "\n\nDownload and Update (this program will be closed)?";
}

std::string AboutVersionText(const Version& v) {
    return "ZeltoUI Version: " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.build) + "." + std::to_string(v.revision);
}

Version ReadAnnouncedVersion(std::string_view text) {
    auto digit = [&](size_t at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return 0;
        return text[at] - '0';
    };
    return {digit(0), digit(2), digit(4), digit(6)};
}

bool IsNewer(const Version& c, const Version& r) {
    if (c.major != r.major) return c.major > r.major;
    if (c.minor != r.minor) return c.minor > r.minor;
    if (c.build != r.build) return c.build > r.build;
    return c.revision > r.revision;
}

UpdateAnswer ParseUpdateAnswer(std::string_view body) {
    UpdateAnswer answer;
    if (body.empty() || body.front() != '{') return answer;
    nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return answer;
    auto version = json.find("version");
    if (version == json.end() || !version->is_string() || version->get_ref<const std::string&>().size() <= 6) {
        answer.kind = UpdateAnswer::Kind::Invalid;
        return answer;
    }
    answer.kind = UpdateAnswer::Kind::Valid;
    answer.version = version->get<std::string>();
    auto url = json.find("url");
    if (url != json.end() && url->is_string()) answer.url = url->get<std::string>();
    return answer;
}

UpdateSource UpdateSource::BuiltIn() { return {BuiltInUpdateUrl(), BuiltInUpdatePublicKeyHex()}; }

bool CheckForUpdates(IUpdateTransport& transport, const UpdateSource& source, CUpdater& updater,
                     const std::function<MessageAnswer(const Message&)>& show) {
    std::string body = transport.Get(source.address);
    UpdateAnswer answer = ParseUpdateAnswer(body);
    switch (answer.kind) {
        case UpdateAnswer::Kind::Ignore:
            return false;
        case UpdateAnswer::Kind::Invalid:
            show({InvalidVersionInfoMessage(body), MessageIcon::Information});
            return false;
        case UpdateAnswer::Kind::Valid:
            break;
    }
    if (!IsNewer(ReadAnnouncedVersion(answer.version), updater.RunningVersion())) {
        show({kUpToDate, MessageIcon::Information});
        return false;
    }
    Message ask{NewerVersionQuestion(updater.RunningVersion(), answer.version), MessageIcon::Question,
                MessageButtons::YesNo};
    if (show(ask) != MessageAnswer::Yes) return false;
    return updater.DownloadAndRun(answer.url, answer.version, transport, source.publicKeyHex);
}

}  // namespace zelto
