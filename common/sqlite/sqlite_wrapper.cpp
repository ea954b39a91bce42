/*
 * Wraps a SQLite connection and its prepared statements so that failed calls surface as
 * SqliteError. A command is prepared on an open connection, bound, and then either executed in one
 * go or stepped with Read while its columns are fetched. It keeps a reference to its connection
 * for error messages, so the connection object must outlive it. Execution resets the statement but
 * keeps its bindings, so it can be run again.
 */
#include "common/sqlite/sqlite_wrapper.h"

#include <sqlite3.h>

namespace zelto {

namespace {

// A second process (a support person's sqlite3 shell, a backup) may hold the file
// for a moment; wait for it rather than fail the cycle.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

SqliteConnection::SqliteConnection() : m_busyTimeoutMs(kBusyTimeoutMs) {}

// The value is remembered as well as applied, so it may be set before Open and also holds for
// later connections.
void SqliteConnection::SetBusyTimeoutMs(int ms) {
    m_busyTimeoutMs = ms;
    if (m_db) sqlite3_busy_timeout(m_db, ms);
}

int64_t SqliteConnection::TotalChanges() const { return m_db ? sqlite3_total_changes64(m_db) : 0; }

int64_t SqliteConnection::LastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

SqliteConnection::~SqliteConnection() {
    // sqlite3_close_v2 accepts unfinished statements and frees the connection once the last of
    // them is finalized. Close() uses sqlite3_close, which refuses in that case.
    if (m_db) sqlite3_close_v2(m_db);
}

void SqliteConnection::Open(const std::string& fileName) {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_fileName = fileName;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still returns a handle. Its message must be copied before the
        // handle is closed, which frees the text.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw SqliteError(msg);
    }
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
    // Stored only after success, so IsOpen() stays false when Open throws.
    m_db = db;
}

bool SqliteConnection::Close() {
    if (!m_db) return true;
    if (sqlite3_close(m_db) != SQLITE_OK) return false;
    m_db = nullptr;
    return true;
}

std::string SqliteConnection::ErrorMessage() const { return m_db ? sqlite3_errmsg(m_db) : "database is not open"; }

SqliteCommand::SqliteCommand(SqliteConnection& con, std::string_view sql) : m_con(con) {
    if (!con.IsOpen()) throw SqliteError("database is not open");
    // The length is passed, so `sql` needs no terminating NUL. Only the first statement of the
    // text is compiled.
    if (sqlite3_prepare_v2(con.Handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
        std::string msg = con.ErrorMessage();
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw SqliteError(msg);
    }
    // Blank text or a lone comment compiles without error but yields no statement.
    if (!m_stmt) throw SqliteError("empty statement");
}

SqliteCommand::~SqliteCommand() { sqlite3_finalize(m_stmt); }

void SqliteCommand::Fail() const { throw SqliteError(m_con.ErrorMessage()); }

void SqliteCommand::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end right after the call.
    // Parameter indexes start at 1, column indexes at 0.
    if (sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail();
}

void SqliteCommand::Bind(int index, int value) {
    if (sqlite3_bind_int(m_stmt, index, value) != SQLITE_OK) Fail();
}

void SqliteCommand::BindInt64(int index, int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) Fail();
}

// A first row counts as success, so a statement that returns a row may be run here too; the reset
// drops its remaining rows.
void SqliteCommand::ExecuteNonQuery() {
    int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        sqlite3_reset(m_stmt);
        Fail();
    }
    sqlite3_reset(m_stmt);
}

int SqliteCommand::ExecuteInt() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(m_stmt);
        throw SqliteError("nothing to read");
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(m_stmt);
        Fail();
    }
    // Read before the reset, which ends access to the row. SQL NULL gives 0.
    int v = sqlite3_column_int(m_stmt, 0);
    sqlite3_reset(m_stmt);
    return v;
}

// While it returns true, the row's columns stay readable until the next call. The end and errors
// reset the statement, so a further call would start again at the first row.
bool SqliteCommand::Read() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE) Fail();
    return false;
}

std::string SqliteCommand::ColumnText(int column) const {
    // The text is fetched before the byte count because this call may convert the value and change
    // its length. NULL becomes an empty string, and embedded NUL bytes are kept.
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    int bytes = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)) : std::string();
}

int64_t SqliteCommand::ColumnInt64(int column) const { return sqlite3_column_int64(m_stmt, column); }

int SqliteCommand::ColumnCount() const { return sqlite3_column_count(m_stmt); }

// For example, a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace zelto
