#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto {

// The values of section "Settings" as they stood in one read of the file.
// Reading several keys from one snapshot gives a consistent view even while
// another process saves.
class IniSnapshot {
public:
    // Parses INI text; only the first "Settings" section counts, and within it the
    // first line of each key (names compared without regard to case).
    static IniSnapshot Parse(std::string_view text);

    std::optional<std::string> Find(std::string_view key) const;
    std::string ReadString(std::string_view key, std::string_view fallback = {}) const;
    int ReadInt(std::string_view key, int fallback) const;
    // A flag is on only when its value is exactly "1".
    bool ReadFlag(std::string_view key, bool fallbackOn) const;

    // Every key of the section, lower case, with its value.
    const std::map<std::string, std::string>& Values() const { return m_values; }

private:
    friend class CIni;
    std::map<std::string, std::string> m_values;  // lower-case key -> value
};

// Why a write of the settings file failed: the file and the system's words for the cause.
struct SettingsWriteError {
    std::string path;
    std::string cause;
};

// "Settings.ini": one section "Settings", key=value lines.
class CIni {
public:
    explicit CIni(std::string path);
    // The user's file `path` over the machine-wide `defaultsPath`: a key comes from the
    // user's file when it holds it, else from the defaults. The Fax-to-Print list
    // (COUNT and the ITEMn keys) is one value taken whole from one of the two files.
    // Writes go to `path` only.
    CIni(std::string path, std::string defaultsPath);

    const std::string& Path() const { return m_path; }

    // The value of `key`, blanks at both ends removed; `fallback` when the key or the
    // file is missing. Values have no length limit.
    std::string ReadString(std::string_view key, const char* fallback = nullptr) const;

    // The first 64 characters of the value, their leading decimal digits as a number
    // (no digits give 0, a number past INT_MAX gives INT_MAX); `fallback` for an
    // empty or missing value.
    int ReadInt(std::string_view key, int fallback) const;

    // On only when the value is exactly "1"; a missing key gives `fallbackOn`.
    bool ReadFlag(std::string_view key, bool fallbackOn) const;

    // Writes key=value into section "Settings", creating the file and the section
    // when needed. Other sections, other keys and unknown lines stay as they are.
    // Line breaks in key or value are dropped, since they would start a new key.
    bool WriteString(std::string_view key, std::string_view value);

    // Several keys in one replacement of the file: a reader sees all or none of them.
    // A file created here is readable by its owner only, since it holds tokens.
    bool WriteStrings(const std::vector<std::pair<std::string, std::string>>& values);

    // Why the last write failed; empty after a successful one.
    const std::optional<SettingsWriteError>& WriteError() const { return m_writeError; }

    IniSnapshot Load() const;

private:
    std::optional<std::string> ReplaceSection(const std::vector<std::pair<std::string, std::string>>& values);

    std::string m_path;
    std::string m_defaultsPath;
    std::optional<SettingsWriteError> m_writeError;
};

// The settings of the user running the program over the machine-wide defaults beside it.
CIni UserSettings();

// Tokens are stored in Base64 of their bytes (UTF-8 here).
std::string EncodeToken(std::string_view token);
// Empty text for stored text that is not Base64.
std::string DecodeToken(std::string_view stored);
std::optional<std::string> TryDecodeToken(std::string_view stored);
std::string ReadToken(const CIni& ini);
bool WriteToken(CIni& ini, std::string_view token);

}  // namespace zelto
