/*
 * Appends entries to a diagnostic log and rotates it as the policy asks. WriteLog builds the
 * entry, then OpenLog creates a missing file, measures it, rotates it when due and puts a header
 * into an empty one; only after that is the entry appended. In the Fixed style the header and each
 * entry take kLineBytes bytes, so the file size gives the record count and entries can be moved by
 * offset. Text lines vary in length, so CutTextLog has to look for a line break. No file stays
 * open between entries, so the size is measured afresh for each one.
 */
#include "common/logfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/text.h"
#include "common/timetext.h"

namespace zelto {

namespace fs = std::filesystem;

CLogFile g_logFile;

namespace {

constexpr std::string_view kTextHeader = "DATE\tTIME\tMODULE\tPROCEDURE\tDESCRIPTION";
constexpr std::string_view kCrLf = "\r\n";

// Rotation copies through a buffer of this many bytes, whatever the size of the log.
constexpr size_t kChunkRecords = 2048;

// Text longer than the slot is cut, and bytes behind a shorter text keep their old content, NUL in
// a new record. The caller must make sure that offset + width lies inside the record.
void PutSlot(char* record, size_t offset, size_t width, std::string_view text) {
    std::memcpy(record + offset, text.data(), std::min(width, text.size()));
}

// Spaces are removed and a tab ends the label. A label of kLabelChars (20) bytes plus the tab just
// fills the 21-byte slot.
std::string Label(std::string_view label) { return ReplaceAll(std::string(label) + "\t", " ", ""); }

// A missing or unreadable file counts as 0 bytes, which the callers treat as a file that still
// needs its header.
uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Moves [from, from + count) of `io` to `to` (to < from), in bounded pieces.
void MoveForward(std::fstream& io, uint64_t from, uint64_t to, uint64_t count) {
    // Since `to` lies below `from`, each write covers only bytes that were already read, so the
    // ranges may overlap. Copying from the far end would destroy data.
    std::vector<char> buf(kChunkRecords * CLogFile::kLineBytes);
    while (count > 0 && io) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, buf.size()));
        io.seekg(static_cast<std::streamoff>(from));
        io.read(buf.data(), static_cast<std::streamsize>(n));
        size_t got = static_cast<size_t>(io.gcount());
        if (got == 0) break;
        // A short read sets eof and fail, and with those set the seek and write below would do
        // nothing.
        io.clear();
        io.seekp(static_cast<std::streamoff>(to));
        io.write(buf.data(), static_cast<std::streamsize>(got));
        from += got;
        to += got;
        count -= got;
    }
}

}  // namespace

// The header has the slot layout of BuildEntry: 11 + 9 + 21 + 21 + 255 = 317 bytes. It therefore
// counts as one record, and every offset calculation in the rotation relies on that.
CLogFile::CLogFile() : m_clock(&platform::SystemClock()) {
    PutSlot(m_szHeader.data(), 0, 11, "DATE\t");
    PutSlot(m_szHeader.data(), 11, 9, "TIME\t");
    PutSlot(m_szHeader.data(), 20, 21, "MODULE\t");
    PutSlot(m_szHeader.data(), 41, 21, "PROCEDURE\t");
    PutSlot(m_szHeader.data(), 62, kDescriptionBytes, "DESCRIPTION");
}

void CLogFile::SetBackupFile(std::string path) {
    m_szBackupFile = std::move(path);
    m_bBackup = true;
}

void CLogFile::SetLabels(std::string_view module, std::string_view procedure) {
    m_szModule = std::string(module.substr(0, kLabelChars));
    m_szProcedure = std::string(procedure.substr(0, kLabelChars));
}

std::string CLogFile::BuildEntry(const platform::LocalTime& when, std::string_view description) const {
    if (m_policy.style == LogPolicy::Style::Text) {
        std::string line = LogDate(when) + "\t" + LogTime(when) + "\t" + m_szModule + "\t" + m_szProcedure + "\t";
        line.append(description);
        return line;
    }
    // Unused bytes stay NUL, so each record has the same length; a description past 255 bytes is
    // cut. The Text style above has no such limit.
    std::string record(kRecordBytes, '\0');
    PutSlot(record.data(), 0, 11, LogDate(when) + "\t");
    PutSlot(record.data(), 11, 9, LogTime(when) + "\t");
    PutSlot(record.data(), 20, 21, Label(m_szModule));
    PutSlot(record.data(), 41, 21, Label(m_szProcedure));
    PutSlot(record.data(), 62, kDescriptionBytes, description);
    return record;
}

void CLogFile::WriteLog(std::string_view description) {
    std::string entry = BuildEntry(m_clock->Now(), description);
    if (m_szLogFile.empty()) return;
    std::fstream file;
    if (!OpenLog(file)) return;
    // One write of the whole record: another process appending meanwhile cannot
    // land inside it.
    entry.append(kCrLf);
    file.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    file.flush();
}

// Writes at the stream's current position, so callers that rewrite the header in place must seek
// to 0 first.
void CLogFile::WriteHeader(std::ostream& out) const {
    if (m_policy.style == LogPolicy::Style::Text)
        out.write(kTextHeader.data(), static_cast<std::streamsize>(kTextHeader.size()));
    else
        out.write(m_szHeader.data(), static_cast<std::streamsize>(m_szHeader.size()));
    out.write(kCrLf.data(), static_cast<std::streamsize>(kCrLf.size()));
}

// m_nRecords includes the header line. With a limit of 50,000 and RecordsAbove, a header and
// 50,000 entries make 50,001, so the log rotates before the next entry goes in.
bool CLogFile::RotationDue(uint64_t size) const {
    switch (m_policy.trigger) {
        case LogPolicy::Trigger::RecordsEqual:
            return m_nRecords == m_policy.limit;
        case LogPolicy::Trigger::RecordsAbove:
            return m_nRecords > m_policy.limit;
        case LogPolicy::Trigger::TextBytesAbove:
            return size > static_cast<uint64_t>(m_policy.limit);
        case LogPolicy::Trigger::Never:
            break;
    }
    return false;
}

bool CLogFile::OpenLog(std::fstream& file) {
    {
        // Creates a missing file and keeps an existing one as it is.
        std::ofstream create(m_szLogFile, std::ios::binary | std::ios::app);
        if (!create) return false;
    }
    uint64_t size = FileSize(m_szLogFile);
    if (size > 0) {
        // Integer division ignores an incomplete last line: 1000 bytes give 3 records. The cap
        // keeps the cast to int in range.
        m_nRecords = static_cast<int>(std::min<uint64_t>(size / kLineBytes, INT32_MAX));
        if (RotationDue(size)) {
            // The style is tested first, so a Text log is cut in place even when a backup file is
            // set.
            if (m_policy.style == LogPolicy::Style::Text)
                CutTextLog(size);
            else if (m_bBackup)
                RotateIntoBackup();
            else
                TrimOldestRecord();
            // Measured again because a rotation into the backup leaves an empty log, which needs a
            // new header, while a trimmed log still has one.
            size = FileSize(m_szLogFile);
        }
    }
    // Append mode: every write goes to the end as it stands then, whoever else writes.
    file.open(m_szLogFile, std::ios::binary | std::ios::in | std::ios::out | std::ios::app);
    if (!file) return false;
    if (size == 0) WriteHeader(file);
    return static_cast<bool>(file);
}

void CLogFile::RotateIntoBackup() {
    {
        // The inner block closes both streams before the log is truncated below.
        std::ifstream log(m_szLogFile, std::ios::binary);
        bool backupIsNew = FileSize(m_szBackupFile) == 0;
        std::ofstream backup(m_szBackupFile, std::ios::binary | std::ios::app);
        if (log && backup) {
            if (backupIsNew) WriteHeader(backup);
            std::vector<char> buf(kChunkRecords * kLineBytes);
            // Skips the log's own header, so the backup holds a single header however often
            // entries are added to it. From 50,001 records, 50,000 * 319 = 15,950,000 bytes are
            // copied.
            log.seekg(static_cast<std::streamoff>(kLineBytes));
            uint64_t left = static_cast<uint64_t>(m_nRecords - 1) * kLineBytes;
            while (left > 0 && log) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
                log.read(buf.data(), static_cast<std::streamsize>(n));
                auto got = log.gcount();
                if (got <= 0) break;
                backup.write(buf.data(), got);
                left -= static_cast<uint64_t>(got);
            }
        }
    }
    // The log is emptied even when the backup could not be written.
    std::ofstream fresh(m_szLogFile, std::ios::binary | std::ios::trunc);
}

void CLogFile::TrimOldestRecord() {
    {
        std::fstream io(m_szLogFile, std::ios::binary | std::ios::in | std::ios::out);
        if (!io) return;
        if (m_nRecords < 2) return;
        uint64_t keep = static_cast<uint64_t>(m_nRecords - 2) * kLineBytes;
        MoveForward(io, 2 * kLineBytes, kLineBytes, keep);
        io.clear();
        io.seekp(0);
        WriteHeader(io);
        // After a failed move or header write the file keeps its length, so the newest entries are
        // not cut off.
        if (!io) return;
    }
    // The stream is closed by now, so its buffered writes reach the file before it is shortened.
    std::error_code ec;
    fs::resize_file(m_szLogFile, static_cast<uint64_t>(m_nRecords - 1) * kLineBytes, ec);
}

void CLogFile::CutTextLog(uint64_t size) {
    uint64_t headerBytes = kTextHeader.size() + kCrLf.size();
    uint64_t kept = 0;
    {
        std::fstream io(m_szLogFile, std::ios::binary | std::ios::in | std::ios::out);
        if (!io) return;
        // Keep the newer half, starting at a line boundary.
        uint64_t from = size - static_cast<uint64_t>(m_policy.limit) / 2;
        // The cut usually falls inside a line. If it falls at offset 100 and the line feed is at
        // 103, the loop stops with `from` at 103 and the increment after it gives 104, the start
        // of the next line.
        io.seekg(static_cast<std::streamoff>(from));
        char c;
        while (io.get(c) && c != '\n') ++from;
        ++from;
        io.clear();
        // Without a line feed up to the end, `from` has run past the size; nothing is kept then
        // and the log shrinks to its header.
        if (from >= size) from = size;
        kept = size - from;
        MoveForward(io, from, headerBytes, kept);
        io.clear();
        io.seekp(0);
        WriteHeader(io);
        if (!io) return;
    }
    std::error_code ec;
    fs::resize_file(m_szLogFile, headerBytes + kept, ec);
}

}  // namespace zelto
