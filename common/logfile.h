#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zelto {

// How a program's log looks and when it is rotated.
struct LogPolicy {
    enum class Style { Fixed, Text };
    enum class Trigger { Never, RecordsEqual, RecordsAbove, TextBytesAbove };
    Style style = Style::Fixed;
    Trigger trigger = Trigger::Never;
    int64_t limit = 0;  // records, or bytes for TextBytesAbove
};

// ZeltoUI: trim in place when the log holds exactly 9,999,999 records.
inline constexpr LogPolicy kZeltoUILogPolicy{LogPolicy::Style::Fixed, LogPolicy::Trigger::RecordsEqual, 9'999'999};
// ZeltoSRV: move the entries into the backup once the log holds more than 50,000 records.
inline constexpr LogPolicy kZeltoSRVLogPolicy{LogPolicy::Style::Fixed, LogPolicy::Trigger::RecordsAbove, 50'000};
// ZeltoSpooler: text lines; past 4 MiB the older half is cut away.
inline constexpr LogPolicy kZeltoSpoolerLogPolicy{LogPolicy::Style::Text, LogPolicy::Trigger::TextBytesAbove,
                                                  4 * 1024 * 1024};

// The diagnostic log. Each entry opens the file, appends one line and closes it, so
// the log is complete on disk after every call and other programs may read, copy or
// delete it at any time. Failures (no folder, full disk) are swallowed: logging never
// stops its caller.
class CLogFile {
public:
    static constexpr size_t kRecordBytes = 317;
    static constexpr size_t kLineBytes = 319;  // record + CR LF
    static constexpr size_t kLabelChars = 20;
    static constexpr size_t kDescriptionBytes = 255;

    CLogFile();

    // Setting up; may be called again at any time, the next entry uses the new values.
    void SetPolicy(const LogPolicy& policy) { m_policy = policy; }
    void SetLogFile(std::string path) { m_szLogFile = std::move(path); }
    void SetBackupFile(std::string path);  // also switches rotation to backup mode
    void SetLabels(std::string_view module, std::string_view procedure);
    void SetClock(const platform::Clock& clock) { m_clock = &clock; }

    void WriteLog(std::string_view description);

    const std::string& LogFile() const { return m_szLogFile; }
    int Records() const { return m_nRecords; }

    // The entry as it goes into the file, without its CR LF.
    std::string BuildEntry(const platform::LocalTime& when, std::string_view description) const;

    bool m_bBackup = false;

private:
    bool OpenLog(std::fstream& file);
    void WriteHeader(std::ostream& out) const;
    bool RotationDue(uint64_t size) const;
    void RotateIntoBackup();
    void TrimOldestRecord();
    void CutTextLog(uint64_t size);

    std::string m_szLogFile;
    std::string m_szBackupFile;
    std::string m_szModule;
    std::string m_szProcedure;
    std::array<char, kRecordBytes> m_szHeader{};
    int m_nRecords = 0;
    LogPolicy m_policy;
    const platform::Clock* m_clock;
};

// The one log of the running program.
extern CLogFile g_logFile;

}  // namespace zelto
