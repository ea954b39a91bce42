#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite/sqlite_wrapper.h"
#include "platform/instance_lock.h"

namespace zelto::srv {

// An answer the ledger may be unable to give.
enum class LedgerAnswer { No, Yes, Error };

// A fax handed to Prindle whose ledger mark is not yet recorded. `title` is the name
// the print job carries in the print system, so a restart can ask whether it exists.
// `number` (the receiving number) and `kept` (the kept PDF, empty when none) let a
// restart journal the fax; hand-offs of older runs have them empty.
struct HandOff {
    std::string table;
    std::string fileId;
    std::string title;
    std::string path;
    std::string number{};
    std::string kept{};
};

// ZeltoSRV's record of the faxes it has seen and printed: one table per token in
// "Zelto/Database/Zelto.db" below the data root, columns fileid, filedate, processed.
//
// Table names come from tokens, so they always reach SQL as quoted identifiers and
// values always as bound parameters; a token cannot change what a statement does.
class CFaxLedger {
public:
    // `dataFolder` is the "Zelto/" folder; the file lies in its "Database/" sub-folder.
    explicit CFaxLedger(std::string dataFolder);

    // The user's private data folder; empty when it cannot be made.
    static std::string DefaultDataFolder();

    void Open();
    int Close();
    // Column 0 of the first row, or -1 on error.
    int ExecuteScalar(std::string_view sql);
    // 1 when the statement ran, 0 on error.
    int ExecuteNonQuery(std::string_view sql);

    bool TableExists(std::string_view table);
    // 1 the table existed, 2 it was created, 0 creating it failed, -1 unexpected error.
    int CreateTableIfMissing(std::string_view table);
    // 1 when the row was attempted, 2 when the table could not be made or an
    // unexpected error occurred.
    int AddFaxRow(std::string_view table, std::string_view fileId, std::string_view date, int processed);
    // Fills Results() with the fileid of every unprocessed row of the fax, newest first.
    void FindUnprocessed(std::string_view table, std::string_view fileId);
    // 1 on success, 0 on error.
    int MarkProcessed(std::string_view table, std::string_view fileId);
    // True when some row of the fax is already marked processed (it has been printed).
    bool IsProcessed(std::string_view table, std::string_view fileId);
    // As IsProcessed, but a ledger that cannot be read answers Error, not No.
    LedgerAnswer ProcessedState(std::string_view table, std::string_view fileId);

    // The hand-off to the printer, kept until the fax is marked processed. Recording
    // replaces an earlier hand-off of the same fax. False on a ledger error.
    bool RecordHandOff(const HandOff& handOff);
    bool ClearHandOff(std::string_view table, std::string_view fileId);
    // Every hand-off not yet cleared; nullopt when the ledger cannot be read.
    std::optional<std::vector<HandOff>> HandOffs();

    // The time of the newest row of the fax ("YYYY-MM-DD HH:MM:SS"), the cycle that
    // handled it; empty when there is none or the ledger cannot be read.
    std::string FaxDate(std::string_view table, std::string_view fileId);

    const std::vector<std::string>& Results() const { return m_results; }
    const std::string& LastError() const { return m_strLastError; }
    const std::string& FileName() const { return m_fileName; }
    bool IsOpen() const { return m_bOpen; }

    // An index on fileid keeps lookups fast in a ledger that only ever grows. Off only
    // to measure the difference.
    void SetUseIndex(bool on) { m_useIndex = on; }
    // How long to wait for another program's lock on the file.
    void SetBusyTimeoutMs(int ms) { m_db.SetBusyTimeoutMs(ms); }

    // Where debugger-output lines and the message box of AddFaxRow go.
    std::function<void(std::string_view)> trace;
    std::function<void(const std::string&)> messageBox;

    // The fax id as the token tables hold it: without ESC characters. Every row
    // operation stores and looks up this form, so a fax is found under the id it was
    // added with. The hand-offs keep the id as the service gave it.
    static std::string LedgerFileId(std::string_view fileId);

    // The file whose lock, held for a run's life, lets one program at a time use this
    // ledger; beside the ledger, so every run that shares the ledger shares the lock.
    std::string LockFileName() const { return m_dataFolder + "Database/ZeltoSRV.lock"; }
    // Takes that lock for the life of the result; null when another run holds it
    // (`heldElsewhere` set) or the ledger's folder cannot be made.
    std::unique_ptr<platform::InstanceLock> LockForRun(bool* heldElsewhere = nullptr) const;

    // How a table name is shown wherever it would otherwise be written out.
    static std::string MaskedTableName();

private:
    std::string Scrub(std::string text) const;
    void Debug(std::string_view text) const;
    void RecordError(const std::exception& e);
    int ScalarBound(std::string_view sql, std::string_view param);
    bool EnsureHandOffTable();

    bool m_bOpen = false;
    SqliteConnection m_db;
    std::vector<std::string> m_results;
    std::string m_strLastError;
    std::string m_dataFolder;
    std::string m_fileName;
    bool m_useIndex = true;
    std::string m_table;  // the table of the operation under way, masked in every text
};

}  // namespace zelto::srv
