/*
 * Reads and rewrites the "Settings" section of key=value text files. A read parses the whole text
 * into a map with lowercased keys and, when a defaults path is given, lays the user's values over
 * those defaults; CIni keeps no parsed copy, so each of its reads loads the files again. Writes
 * all pass through one routine that takes a lock, edits the user's file as a list of lines and
 * replaces it whole. Reader and writer share the same line, section and key parsing, so they agree
 * on which line holds a key.
 */
#include "common/ini.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/base64.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace zelto {

namespace {

constexpr std::string_view kSection = "Settings";

// The views point into `text`, which must outlive them. LF and CRLF endings may be mixed, blank
// lines are kept, and a final line break adds no extra line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// The section name when `line` is a section header.
std::optional<std::string> SectionName(std::string_view line) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    // Whatever follows the first ']' is ignored, so "[ Settings ] x" still names "Settings".
    size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(std::string_view(t).substr(1, close - 1));
}

// True for a value wrapped in one pair of the same quote character.
bool IsQuoted(std::string_view value) {
    // The size test keeps a lone quote character from counting as both ends of a pair.
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

// Key and value of a key=value line. One pair of quotes around the value is dropped,
// as administrators write HTTP_PRINT_SERVER="https://.../".
std::optional<std::pair<std::string, std::string>> KeyValue(std::string_view line) {
    // Only the first '=' splits the line, so a value may contain more of them, as Base64 padding
    // does.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string key = Trim(line.substr(0, eq));
    if (key.empty() || key.front() == ';') return std::nullopt;
    std::string value = Trim(line.substr(eq + 1));
    // Trimming came first, so blanks inside the quotes survive: K=" a " keeps both of its spaces.
    if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
    return std::make_pair(key, value);
}

// A file that cannot be opened reads as empty, which leaves readers with their fallbacks. Writers
// use ReadTextForWrite, which tells the two cases apart.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text a write starts from: empty for a missing file, nullopt for one that exists
// but cannot be read, so that a write never replaces settings it could not see.
std::optional<std::string> ReadTextForWrite(const std::string& path) {
    std::error_code ec;
    auto type = std::filesystem::status(path, ec).type();
    // Tested before `ec`, since a missing file may be reported there as well and must still count
    // as an empty start.
    if (type == std::filesystem::file_type::not_found) return std::string();
    if (ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string WithoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// Reads "30s" as 30 and text with no leading digit, "-5" included, as 0; only empty text gives the
// fallback. Clamping after each digit keeps `v` far below the long long limit.
int ParseLeadingDigits(std::string_view text, int fallback) {
    if (text.empty()) return fallback;
    text = text.substr(0, 64);
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(v);
}

}  // namespace

IniSnapshot IniSnapshot::Parse(std::string_view text) {
    // With the mark left in place, a header on the first line would not start with '[' and its
    // section would be missed.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    IniSnapshot snap;
    bool inSection = false;
    bool seenSection = false;
    for (std::string_view line : SplitLines(text)) {
        if (auto name = SectionName(line)) {
            if (inSection) break;  // only the first "Settings" section counts
            inSection = !seenSection && EqualsIgnoreCase(*name, kSection);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection) continue;
        // emplace keeps the first of duplicate keys, the same line that ReplaceSection updates.
        if (auto kv = KeyValue(line)) snap.m_values.emplace(ToLowerAscii(kv->first), kv->second);
    }
    return snap;
}

std::optional<std::string> IniSnapshot::Find(std::string_view key) const {
    auto it = m_values.find(ToLowerAscii(key));
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

// The fallback stands in for a missing key only; "KEY=" yields the empty text.
std::string IniSnapshot::ReadString(std::string_view key, std::string_view fallback) const {
    auto v = Find(key);
    return v ? *v : std::string(fallback);
}

int IniSnapshot::ReadInt(std::string_view key, int fallback) const {
    return ParseLeadingDigits(ReadString(key), fallback);
}

// Only the exact value "1" is on. A present "true" or an empty value is off, even when the
// fallback is on.
bool IniSnapshot::ReadFlag(std::string_view key, bool fallbackOn) const {
    return ReadString(key, fallbackOn ? "1" : "0") == "1";
}

CIni::CIni(std::string path) : m_path(std::move(path)) {}

CIni::CIni(std::string path, std::string defaultsPath)
    : m_path(std::move(path)), m_defaultsPath(std::move(defaultsPath)) {}

namespace {

// Expects a lowercased key. "item12" matches; "item" alone and "item1x" do not.
bool IsFaxToPrintListKey(const std::string& lowerKey) {
    if (lowerKey == "count") return true;
    if (lowerKey.size() <= 4 || lowerKey.compare(0, 4, "item") != 0) return false;
    return lowerKey.find_first_not_of("0123456789", 4) == std::string::npos;
}

}  // namespace

// User values win key by key, except for the list: with defaults COUNT=3 and ITEM1 to ITEM3, a
// user file holding COUNT=1 and ITEM1 must not leave the default ITEM2 and ITEM3 behind.
IniSnapshot CIni::Load() const {
    IniSnapshot user = IniSnapshot::Parse(m_path.empty() ? std::string() : ReadFileText(m_path));
    if (m_defaultsPath.empty()) return user;
    IniSnapshot layered = IniSnapshot::Parse(ReadFileText(m_defaultsPath));
    // Items of two lists must never mix: the user's COUNT brings the user's list whole.
    if (user.m_values.count("count"))
        std::erase_if(layered.m_values, [](const auto& kv) { return IsFaxToPrintListKey(kv.first); });
    for (const auto& [key, value] : user.m_values) layered.m_values[key] = value;
    return layered;
}

std::string CIni::ReadString(std::string_view key, const char* fallback) const {
    // A null fallback becomes empty text, because a string_view cannot be built from a null
    // pointer.
    return Load().ReadString(key, fallback ? fallback : "");
}

int CIni::ReadInt(std::string_view key, int fallback) const { return Load().ReadInt(key, fallback); }

bool CIni::ReadFlag(std::string_view key, bool fallbackOn) const { return Load().ReadFlag(key, fallbackOn); }

bool CIni::WriteString(std::string_view key, std::string_view value) {
    return WriteStrings({{std::string(key), std::string(value)}});
}

// All pairs go out under one lock and in one replacement of the file, so related keys belong in
// one call. The stored error describes the latest write only.
bool CIni::WriteStrings(const std::vector<std::pair<std::string, std::string>>& values) {
    m_writeError.reset();
    if (auto cause = ReplaceSection(values)) m_writeError = SettingsWriteError{m_path, std::move(*cause)};
    return !m_writeError;
}

std::optional<std::string> CIni::ReplaceSection(const std::vector<std::pair<std::string, std::string>>& values) {
    if (m_path.empty()) {
        // Name the folder, so that the user knows what to look at.
        std::string folder = platform::UserSettingsFolderPath();
        if (folder.empty()) return std::string("there is no home folder to keep the user's settings in");
        return "the settings folder " + folder + " cannot be made, or is not the user's own";
    }
    // Held over read, change and replace: two programs saving at once both keep
    // their keys. Readers need no lock, as the file is replaced whole.
    errno = 0;
    platform::FileLock lock(m_path + ".lock");
    if (!lock.Held()) return std::string(errno ? std::strerror(errno) : "the settings lock cannot be taken");
    // Cleared again so that a failed read is not explained by an error left over from taking the
    // lock.
    errno = 0;
    auto existing = ReadTextForWrite(m_path);
    if (!existing) return std::string(errno ? std::strerror(errno) : "the file cannot be read");
    // A byte-order mark from an editor stays at the front, outside the first line.
    std::string_view old = *existing;
    const bool bom = old.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (bom) old.remove_prefix(kByteOrderMark.size());
    // One CRLF anywhere makes the whole rewritten file CRLF; a new file gets LF.
    std::string eol = old.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    for (auto l : SplitLines(old)) lines.emplace_back(l);

    // Locate the first "Settings" section: its header and the line after its last key.
    std::optional<size_t> header;
    size_t insertAt = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i])) {
            if (header) break;
            if (EqualsIgnoreCase(*name, kSection)) {
                header = i;
                insertAt = i + 1;
            }
            continue;
        }
        // Blank lines do not move the insertion point, so new keys land before the gap that
        // precedes the next section. For "[Settings]", "A=1", "", "[Other]" it ends at index 2.
        if (header && !Trim(lines[i]).empty()) insertAt = i + 1;
    }
    if (!header) {
        lines.emplace_back("[" + std::string(kSection) + "]");
        header = lines.size() - 1;
        insertAt = lines.size();
    }

    for (const auto& [rawKey, rawValue] : values) {
        // A line break left in a key or value would start a new line, which could read back as
        // another key or a section header.
        std::string key = WithoutLineBreaks(Trim(rawKey));
        std::string value = WithoutLineBreaks(rawValue);
        // A value that is itself quoted keeps its quotes through the next read.
        if (IsQuoted(value)) value = value.front() + value + value.back();
        std::string line = key + "=" + value;
        bool replaced = false;
        for (size_t i = *header + 1; i < insertAt; ++i) {
            auto kv = KeyValue(lines[i]);
            if (kv && EqualsIgnoreCase(kv->first, key)) {
                lines[i] = line;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
            // Moves past the new line, so later pairs keep their order and a repeated key in the
            // same batch finds and replaces it.
            ++insertAt;
        }
    }

    std::string text(bom ? kByteOrderMark : std::string_view());
    // Every line gets an ending, so a file whose last line had none gains one.
    for (const auto& l : lines) text += l + eol;
    std::string cause = platform::TryReplaceFile(m_path, text, 0600);
    if (cause.empty()) return std::nullopt;
    return cause;
}

// Machine settings serve as defaults beneath the user's; writes go to the user's file alone.
CIni UserSettings() { return CIni(platform::UserSettingsFile(), platform::MachineSettingsFile()); }

std::string EncodeToken(std::string_view token) { return Base64Encode(token); }

std::optional<std::string> TryDecodeToken(std::string_view stored) { return TryBase64Decode(stored); }

// Text that does not decode gives the same result as an empty token; TryDecodeToken keeps the
// difference.
std::string DecodeToken(std::string_view stored) { return TryDecodeToken(stored).value_or(std::string()); }

std::string ReadToken(const CIni& ini) { return DecodeToken(ini.ReadString("TOKEN")); }

bool WriteToken(CIni& ini, std::string_view token) { return ini.WriteString("TOKEN", EncodeToken(token)); }

}  // namespace zelto
