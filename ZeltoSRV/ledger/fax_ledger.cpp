/*
 * Keeps a SQLite ledger with one table per token for the faxes seen, plus a "handoff" table for
 * faxes given to the printer. Operations open the connection on demand; creating a table, adding a
 * row and searching unprocessed rows close it again, while marking, state queries and hand-off
 * calls leave it open for the next call. They share m_table, from which Scrub learns the name to
 * mask, so it has to match the name in the statement under way. SQLite errors end up as return
 * values and LastError(), so callers must check results. Marking a fax and clearing its hand-off
 * are separate calls, and neither does the other's work.
 */
#include "ZeltoSRV/ledger/fax_ledger.h"

#include "common/logfile.h"
#include "common/text.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace zelto::srv {

namespace {

// Control characters (NUL above all) would end or bend the statement text.
bool UsableTableName(std::string_view name) {
    // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed values they
    // would be negative and fall under the 0x20 test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Removes ESC (27) alone and keeps all other characters: "12", ESC, "34" becomes "1234".
std::string WithoutEsc(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != 27) out += c;
    return out;
}

}  // namespace

std::string CFaxLedger::LedgerFileId(std::string_view fileId) { return WithoutEsc(fileId); }

CFaxLedger::CFaxLedger(std::string dataFolder) : m_dataFolder(std::move(dataFolder)) {
    // An empty folder stays empty instead of becoming "/", because Open and LockForRun test for
    // empty to refuse work.
    if (!m_dataFolder.empty() && m_dataFolder.back() != '/') m_dataFolder += '/';
    m_fileName = m_dataFolder + "Database/" + "Zelto" + ".db";
}

std::string CFaxLedger::DefaultDataFolder() { return platform::UserDataFolder(); }

// The flag is cleared first, so a null result for want of a folder cannot be mistaken for a lock
// held by another run.
std::unique_ptr<platform::InstanceLock> CFaxLedger::LockForRun(bool* heldElsewhere) const {
    if (heldElsewhere) *heldElsewhere = false;
    if (m_dataFolder.empty() || !platform::MakePrivateFolder(m_dataFolder + "Database/")) return nullptr;
    return platform::InstanceLock::TryAcquireFile(LockFileName(), heldElsewhere);
}

std::string CFaxLedger::MaskedTableName() { return "TB********"; }

std::string CFaxLedger::Scrub(std::string text) const {
    // A table name is a token: it never reaches a trace, the log or a message in clear.
    if (m_table.size() <= 2) return text;
    // The quoted forms go first so that the mask replaces the quotes together with the name. Both
    // the given case and lower case are covered, because some statements carry the name as passed
    // in and others lowered.
    text = ReplaceAll(std::move(text), QuoteIdentifier(m_table), MaskedTableName());
    text = ReplaceAll(std::move(text), QuoteIdentifier(ToLowerAscii(m_table)), MaskedTableName());
    text = ReplaceAll(std::move(text), m_table, MaskedTableName());
    return ReplaceAll(std::move(text), ToLowerAscii(m_table), MaskedTableName());
}

void CFaxLedger::Debug(std::string_view text) const {
    std::string line = Scrub(std::string(text));
    if (trace)
        trace(line);
    else
        platform::Trace(line);
}

// Clearing m_bOpen makes the next Open() go to the connection again rather than return early. The
// connection itself is not closed here.
void CFaxLedger::RecordError(const std::exception& e) {
    m_strLastError = Scrub(e.what());
    m_bOpen = false;
    Debug(m_strLastError);
}

// Returns nothing: a failure shows only in IsOpen() and LastError(), and the operations that call
// it go on to their statement regardless.
void CFaxLedger::Open() {
    if (m_bOpen) return;
    // The ledger names every account's faxes: the user's alone. Never a file in the
    // working folder or in a folder someone else controls: a ledger that is not this
    // user's own would forget what was printed.
    if (m_dataFolder.empty() || !platform::MakePrivateFolder(m_dataFolder + "Database/")) {
        m_strLastError = "unable to open database file: no private data folder for this user";
        m_bOpen = false;
        Debug(m_strLastError);
        return;
    }
    Debug("======== database path===============");
    Debug(m_fileName);
    try {
        m_db.Open(m_fileName);
        m_bOpen = true;
    } catch (const SqliteError& e) {
        m_strLastError = e.what();
        m_bOpen = false;
        Debug(m_strLastError);
    }
}

int CFaxLedger::Close() {
    // Asks the connection, not m_bOpen, because RecordError can clear the flag while the
    // connection is still open.
    if (!m_db.IsOpen()) {
        m_bOpen = false;
        return 0;
    }
    if (!m_db.Close()) m_strLastError = m_db.ErrorMessage();
    m_bOpen = false;
    return 0;
}

// The -1 for an error lies outside the range of a count, so callers that count rows can tell it
// from an empty result.
int CFaxLedger::ExecuteScalar(std::string_view sql) {
    Open();
    try {
        SqliteCommand cmd(m_db, sql);
        return cmd.ExecuteInt();
    } catch (const SqliteError& e) {
        RecordError(e);
        return -1;
    }
}

int CFaxLedger::ScalarBound(std::string_view sql, std::string_view param) {
    Open();
    try {
        SqliteCommand cmd(m_db, sql);
        cmd.Bind(1, param);
        return cmd.ExecuteInt();
    } catch (const SqliteError& e) {
        RecordError(e);
        return -1;
    }
}

int CFaxLedger::ExecuteNonQuery(std::string_view sql) {
    Open();
    try {
        SqliteCommand cmd(m_db, sql);
        cmd.ExecuteNonQuery();
        return 1;
    } catch (const SqliteError& e) {
        RecordError(e);
        return 0;
    }
}

bool CFaxLedger::TableExists(std::string_view table) {
    // Callers that pass a lowered name leave m_table lowered, and must set it again before using
    // the name in its given case.
    m_table = table;
    // SQLite matches table names without regard to ASCII case.
    return ScalarBound("select count(*) from sqlite_master where type='table' and name=?1 collate nocase;",
                       ToLowerAscii(table)) > 0;
}

// Both ways out close the connection, so a caller has to open it again before its own statement.
int CFaxLedger::CreateTableIfMissing(std::string_view table) {
    m_table = table;
    int result = 0;
    try {
        std::string name = ToLowerAscii(table);
        if (!UsableTableName(name)) {
            Debug("ERROR!  CREATE TABLE FAILED, unusable table name");
            Close();
            return 0;
        }
        if (TableExists(name)) {
            result = 1;
        } else {
            // An identifier cannot be a bound parameter in SQL, so the name is quoted into the
            // text.
            std::string sql =
                "create table " + QuoteIdentifier(name) + "(fileid text, filedate text, processed tinyint);";
            if (ExecuteNonQuery(sql) == 1) {
                result = 2;
            } else {
                Debug("ERROR!  CREATE TABLE FAILED, SQL=");
                Debug(sql);
                result = 0;
            }
        }
        // Runs for existing tables as well as new ones, and its outcome is ignored: without the
        // index lookups are slower but still correct, so the result stays 1 or 2. Table "tb12"
        // gets index "ix_tb12".
        if (result > 0 && m_useIndex)
            ExecuteNonQuery("create index if not exists " + QuoteIdentifier("ix_" + name) + " on " +
                            QuoteIdentifier(name) + "(fileid);");
    } catch (const std::exception& e) {
        m_strLastError = Scrub(e.what());
        result = -1;
    }
    Close();
    return result;
}

int CFaxLedger::AddFaxRow(std::string_view table, std::string_view fileId, std::string_view date, int processed) {
    if (CreateTableIfMissing(table) < 1) return 2;
    // CreateTableIfMissing left the lowered name in m_table, while this statement uses the given
    // case. With "TBaB1" passed in, m_table would hold "tbab1" and Scrub would miss "TBaB1" in the
    // logged SQL.
    m_table = table;
    std::string sql = "insert into " + QuoteIdentifier(table) + " (fileid, filedate, processed) values (?1, ?2, ?3);";
    try {
        Open();
        SqliteCommand cmd(m_db, sql);
        cmd.Bind(1, LedgerFileId(fileId));
        cmd.Bind(2, WithoutEsc(date));
        cmd.Bind(3, processed != 0 ? 1 : 0);
        // Only a failure while running the insert is absorbed here and still returns 1. A failure
        // to prepare or bind goes to the outer handler, which logs it, shows the message box and
        // returns 2.
        try {
            cmd.ExecuteNonQuery();
        } catch (const SqliteError& e) {
            // A failing insert is left to FindUnprocessed to notice.
            RecordError(e);
        }
    } catch (const std::exception& e) {
        m_strLastError = Scrub(e.what());
        g_logFile.WriteLog(m_strLastError);
        g_logFile.WriteLog(Scrub(sql));
        Debug(m_strLastError);
        if (messageBox) messageBox(m_strLastError);
        Close();
        return 2;
    }
    Close();
    return 1;
}

// Creates the table first, so a token not met before gives an empty result instead of an SQL
// error. A fax with two unprocessed rows appears twice in the results. If reading fails midway,
// the rows already read stay in the list and LastError() tells of it.
void CFaxLedger::FindUnprocessed(std::string_view table, std::string_view fileId) {
    CreateTableIfMissing(table);
    m_table = table;
    Open();
    std::string sql =
        "select fileid from " + QuoteIdentifier(table) + " where fileid=?1 and processed=0 order by filedate desc;";
    Debug(sql);
    m_results.clear();
    try {
        SqliteCommand cmd(m_db, sql);
        cmd.Bind(1, LedgerFileId(fileId));
        while (cmd.Read()) {
            Debug("reading row .......");
            std::string value = cmd.ColumnText(0);
            Debug(value);
            m_results.push_back(std::move(value));
        }
    } catch (const SqliteError& e) {
        m_strLastError = Scrub(e.what());
    }
    Close();
}

// Updates every row of the fax, so duplicates are marked together. The table must exist already,
// and 1 means the statement ran, even if no row matched.
int CFaxLedger::MarkProcessed(std::string_view table, std::string_view fileId) {
    m_table = table;
    std::string sql = "update " + QuoteIdentifier(ToLowerAscii(table)) + " set processed=1 where fileid=?1;";
    Open();
    try {
        SqliteCommand cmd(m_db, sql);
        cmd.Bind(1, LedgerFileId(fileId));
        cmd.ExecuteNonQuery();
        return 1;
    } catch (const SqliteError& e) {
        RecordError(e);
        return 0;
    }
}

// Error counts as false here; a caller that must not take an unreadable ledger for an unprinted
// fax needs ProcessedState.
bool CFaxLedger::IsProcessed(std::string_view table, std::string_view fileId) {
    return ProcessedState(table, fileId) == LedgerAnswer::Yes;
}

// One processed row is enough: rows with 0 and 1 count as 1, giving Yes. A count of 0 gives No and
// -1 gives Error, which is also the answer for a table that does not exist.
LedgerAnswer CFaxLedger::ProcessedState(std::string_view table, std::string_view fileId) {
    m_table = table;
    // The connection stays open, as after MarkProcessed: a cycle that meets many
    // printed faxes in a row asks without reopening the file each time.
    int n = ScalarBound("select count(*) from " + QuoteIdentifier(table) + " where fileid=?1 and processed<>0;",
                        LedgerFileId(fileId));
    if (n < 0) return LedgerAnswer::Error;
    return n > 0 ? LedgerAnswer::Yes : LedgerAnswer::No;
}

// Table names of token tables start with "tb", so this name never meets one.
// The receiving number and the kept file came later: a table of an older run gains
// them as columns, which older runs, naming their four columns, never see.
bool CFaxLedger::EnsureHandOffTable() {
    if (ExecuteNonQuery("create table if not exists handoff(tbl text, fileid text, title text, path text, number "
                        "text, kept text);") != 1)
        return false;
    // The create statement leaves an existing table as it is, so its columns have to be looked up
    // separately.
    if (ExecuteScalar("select count(*) from pragma_table_info('handoff') where name='kept';") > 0) return true;
    return ExecuteNonQuery("alter table handoff add column number text;") == 1 &&
           ExecuteNonQuery("alter table handoff add column kept text;") == 1;
}

bool CFaxLedger::RecordHandOff(const HandOff& handOff) {
    m_table = handOff.table;
    if (!EnsureHandOffTable()) return false;
    try {
        // "Immediate" takes the write lock now, so a competing writer is met before anything is
        // changed. The transaction keeps delete and insert together: a crash between them leaves
        // the earlier hand-off, not none.
        SqliteCommand begin(m_db, "begin immediate;");
        begin.ExecuteNonQuery();
        try {
            // The table has no unique key; this delete is what keeps one row per fax.
            SqliteCommand del(m_db, "delete from handoff where tbl=?1 and fileid=?2;");
            del.Bind(1, handOff.table);
            del.Bind(2, handOff.fileId);
            del.ExecuteNonQuery();
            SqliteCommand ins(
                m_db, "insert into handoff(tbl, fileid, title, path, number, kept) values (?1, ?2, ?3, ?4, ?5, ?6);");
            ins.Bind(1, handOff.table);
            ins.Bind(2, handOff.fileId);
            ins.Bind(3, handOff.title);
            ins.Bind(4, handOff.path);
            ins.Bind(5, handOff.number);
            ins.Bind(6, handOff.kept);
            ins.ExecuteNonQuery();
            SqliteCommand commit(m_db, "commit;");
            commit.ExecuteNonQuery();
        } catch (const SqliteError&) {
            // The connection stays open after an error, and a transaction left pending on it would
            // make the next "begin" fail.
            try {
                SqliteCommand rollback(m_db, "rollback;");
                rollback.ExecuteNonQuery();
            } catch (const SqliteError&) {
                // A failed statement may already have ended the transaction.
            }
            throw;
        }
        return true;
    } catch (const SqliteError& e) {
        RecordError(e);
        return false;
    }
}

// Unlike table names, these values compare by exact bytes: a hand-off recorded under "TBaB1" is
// not found as "tbab1", nor an id with ESC characters by its stripped form. True means the
// statement ran, even if it deleted nothing.
bool CFaxLedger::ClearHandOff(std::string_view table, std::string_view fileId) {
    m_table = table;
    if (!EnsureHandOffTable()) return false;
    try {
        SqliteCommand cmd(m_db, "delete from handoff where tbl=?1 and fileid=?2;");
        cmd.Bind(1, table);
        cmd.Bind(2, fileId);
        cmd.ExecuteNonQuery();
        return true;
    } catch (const SqliteError& e) {
        RecordError(e);
        return false;
    }
}

// An empty list means no hand-off is open, while nullopt means that is unknown; a failure midway
// discards the rows already read. Order is by recording, and a fax recorded again moves to the
// end.
std::optional<std::vector<HandOff>> CFaxLedger::HandOffs() {
    // These statements name no token table, so there is nothing to mask.
    m_table.clear();
    if (!EnsureHandOffTable()) return std::nullopt;
    try {
        SqliteCommand cmd(m_db,
                          "select tbl, fileid, title, path, ifnull(number, ''), ifnull(kept, '') from handoff order by "
                          "rowid;");
        std::vector<HandOff> list;
        while (cmd.Read())
            list.push_back({cmd.ColumnText(0), cmd.ColumnText(1), cmd.ColumnText(2), cmd.ColumnText(3),
                            cmd.ColumnText(4), cmd.ColumnText(5)});
        return list;
    } catch (const SqliteError& e) {
        RecordError(e);
        return std::nullopt;
    }
}

std::string CFaxLedger::FaxDate(std::string_view table, std::string_view fileId) {
    m_table = table;
    Open();
    try {
        // The text maximum is the latest time because the fields run from year to second with
        // fixed widths: "2026-12-14 10:00:00" sorts after "2026-12-14 09:31:05". With no matching
        // row, max still returns one row, holding null.
        SqliteCommand cmd(m_db,
                          "select max(filedate) from " + QuoteIdentifier(ToLowerAscii(table)) + " where fileid=?1;");
        cmd.Bind(1, LedgerFileId(fileId));
        return cmd.Read() ? cmd.ColumnText(0) : std::string();
    } catch (const SqliteError& e) {
        RecordError(e);
        return {};
    }
}

}  // namespace zelto::srv
