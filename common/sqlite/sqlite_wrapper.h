#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zelto {

// A thin layer over the SQLite C API: every failure raises SqliteError with SQLite's
// own message.
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqliteConnection {
public:
    SqliteConnection();
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens (creating the file when needed), closing a connection that is open first.
    void Open(const std::string& fileName);
    // False when SQLite refuses to close (statements still open); the handle is then kept.
    bool Close();
    bool IsOpen() const { return m_db != nullptr; }
    std::string ErrorMessage() const;
    sqlite3* Handle() const { return m_db; }
    const std::string& FileName() const { return m_fileName; }
    // Forgets a handle without closing it (after a refused close, the next Open retries).
    void Forget() { m_db = nullptr; }
    // How long a statement waits for another connection's lock before failing.
    void SetBusyTimeoutMs(int ms);
    // Rows changed by this connection since it was opened.
    int64_t TotalChanges() const;
    // Row id of this connection's last insert.
    int64_t LastInsertRowId() const;

private:
    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs;
    std::string m_fileName;
};

// A prepared statement; released when destroyed.
class SqliteCommand {
public:
    SqliteCommand(SqliteConnection& con, std::string_view sql);
    ~SqliteCommand();
    SqliteCommand(const SqliteCommand&) = delete;
    SqliteCommand& operator=(const SqliteCommand&) = delete;

    void Bind(int index, std::string_view text);
    void Bind(int index, int value);
    void BindInt64(int index, int64_t value);

    // Runs the statement to its end (or its first row) and resets it.
    void ExecuteNonQuery();
    // Column 0 of the first row as an integer; "nothing to read" when there is no row.
    int ExecuteInt();

    // Steps to the next row; false at the end.
    bool Read();
    std::string ColumnText(int column) const;
    int64_t ColumnInt64(int column) const;
    int ColumnCount() const;

private:
    [[noreturn]] void Fail() const;
    SqliteConnection& m_con;
    sqlite3_stmt* m_stmt = nullptr;
};

// SQL identifier in double quotes, embedded quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace zelto
