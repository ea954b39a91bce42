/*
 * Wraps a SQLite connection and its prepared statements, turning error codes into SqliteError. A
 * command is prepared in its constructor, then bound and stepped; running it to its end resets it,
 * so it can be run again with its bindings kept. Commands hold a reference to their connection,
 * which must outlive them.
 */
#include "ZeltoSRV/sqlite_wrapper.h"

#include <sqlite3.h>

namespace {

// A second process (a support person's sqlite3 shell, a backup) may hold the file
// for a moment; wait for it rather than fail the cycle.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

SqliteConnection::~SqliteConnection() {
    // The v2 close also accepts a connection with unfinalized statements and frees it once the
    // last of them is gone.
    if (db_) sqlite3_close_v2(db_);
}

void SqliteConnection::Open(const std::string& fileName) {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    fileName_ = fileName;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. It holds the message, so that is copied
        // before the handle is closed.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw SqliteError(msg);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    db_ = db;
}

bool SqliteConnection::Close() {
    if (!db_) return true;
    // Unlike the destructor, this refuses while statements are still alive: it returns false and
    // the connection stays open and usable.
    if (sqlite3_close(db_) != SQLITE_OK) return false;
    db_ = nullptr;
    return true;
}

std::string SqliteConnection::ErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : "database is not open"; }

SqliteCommand::SqliteCommand(SqliteConnection& con, std::string_view sql) : con_(con) {
    if (!con.IsOpen()) throw SqliteError("database is not open");
    if (sqlite3_prepare_v2(con.Handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        std::string msg = con.ErrorMessage();
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw SqliteError(msg);
    }
    // SQL holding only blanks or a comment prepares without error but gives no statement.
    if (!stmt_) throw SqliteError("empty statement");
}

SqliteCommand::~SqliteCommand() { sqlite3_finalize(stmt_); }

void SqliteCommand::Fail() const { throw SqliteError(con_.ErrorMessage()); }

void SqliteCommand::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
    // statement runs. Indexes start at 1.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail();
}

void SqliteCommand::Bind(int index, int value) {
    if (sqlite3_bind_int(stmt_, index, value) != SQLITE_OK) Fail();
}

void SqliteCommand::ExecuteNonQuery() {
    int rc = sqlite3_step(stmt_);
    // A statement that returns a row also counts as success; the row is discarded.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        sqlite3_reset(stmt_);
        Fail();
    }
    sqlite3_reset(stmt_);
}

int SqliteCommand::ExecuteInt() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt_);
        throw SqliteError("nothing to read");
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(stmt_);
        Fail();
    }
    int v = sqlite3_column_int(stmt_, 0);
    sqlite3_reset(stmt_);
    return v;
}

bool SqliteCommand::Read() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // Resetting at the end releases the read lock, and a further Read would start again from the
    // first row.
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) Fail();
    return false;
}

std::string SqliteCommand::ColumnText(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    // The byte count must be asked for after the text, since fetching the text may convert the
    // value. A NULL column comes back as an empty string.
    int bytes = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)) : std::string();
}

int SqliteCommand::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string QuoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // An inner quote is doubled, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}
