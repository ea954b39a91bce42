/*
 * Keeps a user's sent and received faxes, address book and recently used numbers in one SQLite
 * file, and turns the book into CSV or vCard text and back. The constructor creates or checks the
 * file before other methods may use it. From then on each write runs in its own immediate
 * transaction, and SQLite errors leave as HistoryError. Rows hold their text as given beside a
 * lower-cased and a digits-only form, and searches compare only those derived columns, so a write
 * must fill both. The import and export functions at the end work on plain vectors and do not
 * touch the database.
 */
#include "common/history/fax_history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "common/fax_submission.h"
#include "common/logfile.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace zelto {

namespace {

// Marks the file as ours ("ZFXH"): a database of another program is never taken for a
// fax history, nor changed.
constexpr int kApplicationId = 0x5A465848;
// Raised with every change of the tables; an older program refuses a newer file.
constexpr int kSchemaVersion = 1;

// SetUpFile cuts this text at every semicolon, so no statement may hold one inside a literal. In
// sent and received, digits is a list like ";4930123;", while in book and recent it is the bare
// digits. In recent it is also the key, so a number has one row however it was written; last is
// the id of the latest sent row that used it and pos its place in that fax.
constexpr const char* kSchema = R"sql(
create table sent(
  id integer primary key autoincrement,
  time text not null,
  document text not null,
  pages integer not null,
  numbers text not null,
  digits text not null,
  subject text not null,
  outcome integer not null,
  detail text not null,
  source text not null,
  fold text not null);
create index sent_newest on sent(time, id);
create table received(
  id integer primary key autoincrement,
  time text not null,
  faxid text not null,
  number text not null,
  digits text not null,
  printer text not null,
  printed integer not null,
  kept text not null,
  fold text not null);
create index received_newest on received(time, id);
create table book(
  id integer primary key autoincrement,
  name text not null,
  number text not null,
  digits text not null,
  fold text not null);
create index book_name on book(fold, id);
create table recent(
  digits text primary key,
  number text not null,
  last integer not null,
  pos integer not null);
create index recent_last on recent(last, pos);
)sql";

// Reduces a number to the form used for comparing: "+49 (30) 12-3" becomes "4930123". The plus
// sign goes too, so "+49" equals "49" but not "0049". Text without digits gives an empty string,
// which callers have to treat as no number.
std::string Digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Only digits and what people write between them: a search or a completion for a
// number rather than a name.
bool LooksLikeNumber(std::string_view text) {
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '+' && c != ' ' && c != '-' && c != '/' && c != '(' && c != ')' && c != '.')
            return false;
    }
    // Empty text or punctuation alone, such as "+-", has no digit and is not a number. Callers
    // then leave their digits empty, which switches matching by digits off.
    return digit;
}

// Lower-cases UTF-8: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals, so
// that "zür" finds "Zürich" without a Unicode library. Broken sequences pass as bytes.
std::string Fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // Writes one code point back as UTF-8. Folding can change a character's code, so its bytes
    // have to be built anew and not copied.
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
            ++i;
            continue;
        }
        // Two-byte sequences hold every letter folded here.
        if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // Joins five bits of the first byte and six of the second. "Ü" is C3 9C, giving 0xDC;
            // adding 0x20 below makes 0xFC, written back as C3 BC, which is "ü". The ranges leave
            // out 0xD7, the multiplication sign, and 0x3A2, which is unassigned.
            char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) ||
                (cp >= 0x410 && cp <= 0x42F))
                cp += 0x20;
            else if (cp >= 0x400 && cp <= 0x40F)
                cp += 0x50;
            else if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 &&
                     cp != 0x17F) {
                // Capitals and small letters alternate; the run 0x139..0x148 and 0x179..0x17E
                // start on an odd code point.
                bool oddCapitals = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
                // The small form of 0x178 lies back in Latin-1, not next to it. For the others the
                // capital's parity decides: even 0x100 becomes 0x101, and odd 0x139 becomes 0x13A,
                // while a letter that is already small stays.
                if (cp == 0x178)
                    cp = 0xFF;
                else if ((cp % 2 == 1) == oddCapitals)
                    cp += 1;
            }
            put(cp);
            i += 2;
            continue;
        }
        // Bytes of three- and four-byte characters also come through here one at a time, so such
        // characters leave unchanged.
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

// SplitNumbers undoes this, which works only as long as no number holds a semicolon itself.
std::string JoinNumbers(const std::vector<std::string>& numbers) {
    std::string out;
    for (const auto& n : numbers) {
        if (!out.empty()) out += ';';
        out += n;
    }
    return out;
}

std::vector<std::string> SplitNumbers(std::string_view text) {
    std::vector<std::string> out;
    // Without this, empty text would give one empty number instead of none. Empty pieces between
    // separators are kept: "12;;34" gives "12", "" and "34".
    if (text.empty()) return out;
    size_t start = 0;
    while (true) {
        size_t end = text.find(';', start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// ";4930123;4940555;": a search for one number's digits needs no table of its own.
std::string DigitList(const std::vector<std::string>& numbers) {
    // The semicolons on both sides let a book number be looked up whole as ";4930123;" without
    // hitting a longer one. A typed fragment such as "3012" still matches inside a number, but
    // cannot run across two.
    std::string out = ";";
    for (const auto& n : numbers) out += Digits(n) + ";";
    return out;
}

// Fields run from year to second and are padded with zeros, so sorting the text sorts by time. The
// "order by time" of the lists rests on this; a caller that passes its own time must use the same
// form.
std::string NowText() {
    platform::LocalTime t = platform::SystemClock().Now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// One short write: BEGIN IMMEDIATE takes the write lock at once (waiting for the other
// programs up to the busy timeout), so no read inside it can go stale.
class Transaction {
public:
    // If begin fails, the constructor throws and the destructor does not run, so nothing is rolled
    // back that was not begun. The connection is held by reference and must outlive the
    // transaction.
    Transaction(SqliteConnection& db, const char* begin) : m_db(db) { SqliteCommand(m_db, begin).ExecuteNonQuery(); }
    // Leaving the scope without Commit, by an exception or on purpose, undoes the work. An error
    // of the rollback is swallowed, because an exception leaving a destructor would end the
    // program.
    ~Transaction() {
        if (m_open) {
            try {
                SqliteCommand(m_db, "rollback;").ExecuteNonQuery();
            } catch (const SqliteError&) {
            }
        }
    }
    void Commit() {
        SqliteCommand(m_db, "commit;").ExecuteNonQuery();
        // Reached only when the commit succeeded. After a failed commit m_open is still true, and
        // the destructor rolls back.
        m_open = false;
    }

private:
    SqliteConnection& m_db;
    bool m_open = true;
};

class WriteTransaction : public Transaction {
public:
    explicit WriteTransaction(SqliteConnection& db) : Transaction(db, "begin immediate;") {}
};

// Reads in one snapshot; nothing to commit.
class ReadTransaction : public Transaction {
public:
    explicit ReadTransaction(SqliteConnection& db) : Transaction(db, "begin;") {}
};

// Serves any statement that yields a single integer, so SetUpFile also uses it to count the
// objects in sqlite_master.
int Pragma(SqliteConnection& db, const char* sql) { return SqliteCommand(db, sql).ExecuteInt(); }

// Every failure after opening names the file, as the user will see it.
template <class F>
auto Guarded(const std::string& fileName, F&& f) -> decltype(f()) {
    // A transaction inside f is destroyed while the stack unwinds, so its rollback is already done
    // when the catch block builds the new message.
    try {
        return f();
    } catch (const SqliteError& e) {
        throw HistoryError("The fax history \"" + fileName + "\" cannot be used: " + e.what() + ".");
    }
}

// For callers 0 means no limit. SQLite would return no rows for "limit 0" but takes a negative
// limit as none, hence -1.
int64_t SqlLimit(size_t limit) { return limit == 0 ? -1 : static_cast<int64_t>(limit); }

// Expects folded text, so capitals need no test. Bytes from 0x80 up count as letters: in "müller"
// the part "ller" follows a byte of "ü" and starts no word, while "neil" in "o'neil" does.
bool IsWordStart(const std::string& text, size_t pos) {
    if (pos == 0) return true;
    unsigned char before = static_cast<unsigned char>(text[pos - 1]);
    return !((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9') || before >= 0x80);
}

// Goes on after a hit inside a word: for "anna" in "joanna anna" the hit at 2 follows an "o" and
// is rejected, the one at 7 follows a blank and counts. An empty foldedTyped would match every
// name, so Complete calls this only with text.
bool HasWordStartingWith(const std::string& foldedName, const std::string& foldedTyped) {
    for (size_t pos = foldedName.find(foldedTyped); pos != std::string::npos;
         pos = foldedName.find(foldedTyped, pos + 1))
        if (IsWordStart(foldedName, pos)) return true;
    return false;
}

// Strips blanks and tabs only; line breaks stay. Text made of nothing else gives an empty string.
std::string Trimmed(std::string_view text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(" \t");
    return std::string(text.substr(b, e - b + 1));
}

// Checks that the file is a fax history (or empty), makes its tables, switches to WAL.
void SetUpFile(SqliteConnection& db, const std::function<HistoryError(const std::string&)>& fail) {
    // All three are 0 in a new, empty database, which is how one is told from a file that belongs
    // to another program.
    struct State {
        int appId, version, objects;
    };
    // One snapshot: another program may be making the file at this moment.
    auto readState = [&] {
        return State{Pragma(db, "pragma application_id;"), Pragma(db, "pragma user_version;"),
                     Pragma(db, "select count(*) from sqlite_master;")};
    };
    // Lets two kinds of file pass: one with our id and a version from 1 to kSchemaVersion, and one
    // where all three values are 0. With id 0 but three tables in it, the file is refused. fail
    // only builds the exception; the throw is here.
    auto check = [&](const State& st) {
        if (st.appId != kApplicationId && (st.appId != 0 || st.objects != 0 || st.version != 0))
            throw fail("it is a database of another program, not a fax history");
        if (st.version > kSchemaVersion) throw fail("it was written by a newer version of Zelto");
        if (st.appId == kApplicationId && st.version < 1) throw fail("it is not a complete fax history");
    };
    // Reads only, until the file is known to be ours or empty.
    State state{};
    {
        // The block ends this transaction before the write below begins, as SQLite does not allow
        // one begin inside another.
        ReadTransaction t(db);
        state = readState();
    }
    check(state);
    if (state.appId == 0) {
        WriteTransaction t(db);
        // Between the two transactions another program may have made the tables. Under the write
        // lock the answer can no longer change, so the state is read and checked again, and the
        // tables are made only if the id is still 0.
        state = readState();
        check(state);
        if (state.appId == 0) {
            std::string_view rest = kSchema;
            // Runs the schema one statement at a time. After the last semicolon only a line break
            // is left, which ends the loop.
            for (size_t end = rest.find(';'); end != std::string_view::npos; end = rest.find(';')) {
                SqliteCommand(db, rest.substr(0, end + 1)).ExecuteNonQuery();
                rest.remove_prefix(end + 1);
            }
            SqliteCommand(db, "pragma application_id=" + std::to_string(kApplicationId) + ";").ExecuteNonQuery();
            SqliteCommand(db, "pragma user_version=" + std::to_string(kSchemaVersion) + ";").ExecuteNonQuery();
        }
        t.Commit();
    }
    // Several programs write at once: readers never wait for a writer.
    SqliteCommand wal(db, "pragma journal_mode=wal;");
    // Has to run after the transactions above have ended, since SQLite cannot switch to WAL inside
    // one. The mode stays with the file, so on later openings this changes nothing.
    wal.ExecuteNonQuery();
}

}  // namespace

// Either leaves a history ready for use or throws HistoryError. The order matters: the file is
// made with its permissions first, then opened, then checked and given its tables.
FaxHistory::FaxHistory(const std::string& fileName) : m_fileName(fileName) {
    auto fail = [&](const std::string& why) -> HistoryError {
        return HistoryError("The fax history \"" + m_fileName + "\" cannot be used: " + why +
                            ". The file was left as it is.");
    };
    // DefaultFileName returns an empty name when there is no data folder. It is stopped here
    // because SQLite would take it as a request for a temporary database, and the entries would be
    // lost on closing.
    if (m_fileName.empty())
        throw HistoryError("The fax history cannot be used: there is no private data folder for this user.");
    // SQLite would make the file with the umask's bits, and its -wal and -shm files take
    // the file's: made first, empty and the user's alone (an empty file is a new database).
    if (!platform::IsReadableFile(m_fileName)) platform::WriteNewFile(m_fileName, {}, 0600);
    try {
        m_db.Open(m_fileName);
    } catch (const SqliteError& e) {
        throw fail(e.what());
    }
    // While a new file is still in rollback mode, two programs setting it up at once can
    // each hold a lock the other needs; SQLite then answers "locked" at once instead of
    // waiting. Trying again after a moment settles it.
    constexpr int kSetUpAttempts = 50;
    // Ends by break or by a throw. With 50 attempts and 100 ms after each but the last, the pauses
    // add up to at most 4.9 seconds, besides any waiting inside SQLite. A new attempt starts from
    // the first read, so tables that were committed meanwhile are recognised.
    for (int attempt = 1;; ++attempt) {
        try {
            SetUpFile(m_db, fail);
            break;
        } catch (const HistoryError&) {
            // A refusal by check is final, as waiting would not turn the file into a fax history.
            // Only SQLite's own errors go on to the retry.
            throw;
        } catch (const SqliteError& e) {
            // The error text tells a lock from other failures, so a disk error, for instance, is
            // reported at once and not repeated 50 times.
            if (attempt >= kSetUpAttempts || std::string_view(e.what()).find("locked") == std::string_view::npos)
                throw fail(e.what());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

// The file name is appended directly, so the folder must end with its separator. An empty result
// is passed on for the constructor to report.
std::string FaxHistory::DefaultFileName() {
    std::string folder = platform::UserDataFolder();
    return folder.empty() ? std::string() : folder + "History.db";
}

// Stores the fax and refreshes its recent numbers in one transaction, so either both are recorded
// or neither.
void FaxHistory::AddSent(const SentFax& fax) {
    Guarded(m_fileName, [&] {
        WriteTransaction t(m_db);
        SqliteCommand ins(m_db,
                          "insert into sent(time, document, pages, numbers, digits, subject, outcome, detail, source, "
                          "fold) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);");
        ins.Bind(1, fax.time.empty() ? NowText() : fax.time);
        ins.Bind(2, fax.documentName);
        ins.Bind(3, fax.pages);
        ins.Bind(4, JoinNumbers(fax.numbers));
        ins.Bind(5, DigitList(fax.numbers));
        ins.Bind(6, fax.subject);
        // The number of the enumerator goes into the file. Reordering SentOutcome would give the
        // rows already stored another meaning.
        ins.Bind(7, static_cast<int>(fax.outcome));
        ins.Bind(8, fax.detail);
        ins.Bind(9, fax.source);
        // The line break between the two parts keeps a one-line search from matching the end of
        // the document name together with the start of the subject.
        ins.Bind(10, Fold(fax.documentName) + "\n" + Fold(fax.subject));
        ins.ExecuteNonQuery();
        // Must be read before the inserts into recent, which would replace it with their own row
        // id.
        int64_t id = m_db.LastInsertRowId();
        SqliteCommand recent(
            m_db,
            "insert into recent(digits, number, last, pos) values (?1, ?2, ?3, ?4) on conflict(digits) "
            "do update set number = excluded.number, last = excluded.last, pos = excluded.pos;");
        // The statement below keeps one row per digits. If a fax names "+49 30" and "4930", the
        // second overwrites the first, and the later spelling and position stay.
        int pos = 0;
        for (const auto& number : fax.numbers) {
            // Counted before the skip below, so pos is the place in the fax's own list even when a
            // number without digits comes earlier.
            ++pos;
            std::string digits = Digits(number);
            if (digits.empty()) continue;
            recent.Bind(1, digits);
            recent.Bind(2, number);
            recent.BindInt64(3, id);
            recent.Bind(4, pos);
            recent.ExecuteNonQuery();
        }
        t.Commit();
    });
}

void FaxHistory::AddReceived(const ReceivedFax& fax) {
    Guarded(m_fileName, [&] {
        WriteTransaction t(m_db);
        SqliteCommand ins(m_db,
                          "insert into received(time, faxid, number, digits, printer, printed, kept, fold) "
                          "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
        ins.Bind(1, fax.time.empty() ? NowText() : fax.time);
        ins.Bind(2, fax.faxId);
        ins.Bind(3, fax.number);
        // Same shape as DigitList, because one search condition serves both tables. A sender
        // without digits is stored as ";;".
        ins.Bind(4, ";" + Digits(fax.number) + ";");
        ins.Bind(5, fax.printer);
        ins.Bind(6, fax.printed ? 1 : 0);
        ins.Bind(7, fax.keptPath);
        ins.Bind(8, Fold(fax.faxId) + "\n" + Fold(fax.printer));
        ins.ExecuteNonQuery();
        t.Commit();
    });
}

namespace {

// The search's three parameters: ?1 the folded text, ?2 its digits when it reads as a
// number, ?3 the limit. Book names are looked up once, then matched by digits.
constexpr const char* kSearchWhere =
    " where ?1 = '' or instr(fold, ?1) > 0 or (?2 <> '' and instr(digits, ?2) > 0)"
    " or exists (select 1 from names where instr(digits, names.d) > 0)";

// The book numbers of every name that contains the search text: "anna" with the entry 4930123
// gives ";4930123;", which then finds the faxes of that number. The test for empty digits matters,
// as such an entry would become ";;" and match every fax whose number has no digits. With an empty
// search the list stays empty.
constexpr const char* kNames =
    "with names(d) as materialized (select ';' || digits || ';' from book where ?1 <> '' and digits <> ''"
    " and instr(fold, ?1) > 0) ";

// The numbers 1 to 3 must agree with kNames, kSearchWhere and the limit of the queries. "Anna 2"
// holds letters and so leaves ?2 empty; otherwise it would find every fax with a 2 in its number.
void BindSearch(SqliteCommand& cmd, std::string_view search, size_t limit) {
    std::string trimmed = Trimmed(search);
    cmd.Bind(1, Fold(trimmed));
    cmd.Bind(2, LooksLikeNumber(trimmed) ? Digits(trimmed) : std::string());
    cmd.BindInt64(3, SqlLimit(limit));
}

}  // namespace

// Newest first; faxes of the same second are ordered by id, so the later entry comes first. An
// empty search matches all rows and a limit of 0 returns them all.
std::vector<SentFax> FaxHistory::Sent(std::string_view search, size_t limit) {
    return Guarded(m_fileName, [&] {
        std::vector<SentFax> out;
        SqliteCommand q(m_db, std::string(kNames) +
                                  "select id, time, document, pages, numbers, subject, outcome, detail, source "
                                  "from sent" +
                                  kSearchWhere + " order by time desc, id desc limit ?3;");
        BindSearch(q, search, limit);
        while (q.Read()) {
            SentFax f;
            f.id = q.ColumnInt64(0);
            f.time = q.ColumnText(1);
            f.documentName = q.ColumnText(2);
            f.pages = static_cast<int>(q.ColumnInt64(3));
            f.numbers = SplitNumbers(q.ColumnText(4));
            f.subject = q.ColumnText(5);
            // A value outside the known range is shown as Failed instead of being cast to an
            // enumerator that does not exist. The test takes Failed as the highest one, so one
            // added after it needs a new bound here.
            int64_t outcome = q.ColumnInt64(6);
            f.outcome = outcome >= 0 && outcome <= static_cast<int>(SentOutcome::Failed)
                            ? static_cast<SentOutcome>(outcome)
                            : SentOutcome::Failed;
            f.detail = q.ColumnText(7);
            f.source = q.ColumnText(8);
            out.push_back(std::move(f));
        }
        return out;
    });
}

// Works like Sent, with the same condition and order on the other table.
std::vector<ReceivedFax> FaxHistory::Received(std::string_view search, size_t limit) {
    return Guarded(m_fileName, [&] {
        std::vector<ReceivedFax> out;
        SqliteCommand q(m_db, std::string(kNames) +
                                  "select id, time, faxid, number, printer, printed, kept from received" +
                                  kSearchWhere + " order by time desc, id desc limit ?3;");
        BindSearch(q, search, limit);
        while (q.Read()) {
            ReceivedFax f;
            f.id = q.ColumnInt64(0);
            f.time = q.ColumnText(1);
            f.faxId = q.ColumnText(2);
            f.number = q.ColumnText(3);
            f.printer = q.ColumnText(4);
            f.printed = q.ColumnInt64(5) != 0;
            f.keptPath = q.ColumnText(6);
            out.push_back(std::move(f));
        }
        return out;
    });
}

// Sorting by the folded name puts "anna" next to "Anna". Name and id settle ties, so the order
// does not change between calls.
std::vector<BookEntry> FaxHistory::Book() {
    return Guarded(m_fileName, [&] {
        std::vector<BookEntry> out;
        SqliteCommand q(m_db, "select id, name, number from book order by fold, name, id;");
        while (q.Read()) out.push_back(BookEntry{q.ColumnInt64(0), q.ColumnText(1), q.ColumnText(2)});
        return out;
    });
}

// Returns the id of the new row; the id in entry is ignored. The table has no unique column
// besides the id, so the same name or number may be added twice.
int64_t FaxHistory::AddBookEntry(const BookEntry& entry) {
    return Guarded(m_fileName, [&] {
        WriteTransaction t(m_db);
        SqliteCommand ins(m_db, "insert into book(name, number, digits, fold) values (?1, ?2, ?3, ?4);");
        ins.Bind(1, entry.name);
        ins.Bind(2, entry.number);
        ins.Bind(3, Digits(entry.number));
        ins.Bind(4, Fold(entry.name));
        ins.ExecuteNonQuery();
        int64_t id = m_db.LastInsertRowId();
        t.Commit();
        return id;
    });
}

// Number and name are stored together with the forms derived from them; leaving those out would
// let searches go on finding the old values. An id that is not in the book changes nothing and
// raises no error.
void FaxHistory::UpdateBookEntry(const BookEntry& entry) {
    Guarded(m_fileName, [&] {
        WriteTransaction t(m_db);
        SqliteCommand upd(m_db, "update book set name = ?1, number = ?2, digits = ?3, fold = ?4 where id = ?5;");
        upd.Bind(1, entry.name);
        upd.Bind(2, entry.number);
        upd.Bind(3, Digits(entry.number));
        upd.Bind(4, Fold(entry.name));
        upd.BindInt64(5, entry.id);
        upd.ExecuteNonQuery();
        t.Commit();
    });
}

// Removing an id that does not exist is no error. The recent numbers and the stored faxes are left
// alone.
void FaxHistory::RemoveBookEntry(int64_t id) {
    Guarded(m_fileName, [&] {
        WriteTransaction t(m_db);
        SqliteCommand del(m_db, "delete from book where id = ?1;");
        del.BindInt64(1, id);
        del.ExecuteNonQuery();
        t.Commit();
    });
}

// Numbers of the latest fax come first, in the order of that fax. If fax 8 went to A and B and fax
// 9 to C, the result is C, A, B.
std::vector<std::string> FaxHistory::RecentNumbers(size_t limit) {
    return Guarded(m_fileName, [&] {
        std::vector<std::string> out;
        SqliteCommand q(m_db, "select number from recent order by last desc, pos limit ?1;");
        q.BindInt64(1, SqlLimit(limit));
        while (q.Read()) out.push_back(q.ColumnText(0));
        return out;
    });
}

// Completes the piece after the last semicolon: for "Anna; 49" that is "49". Book entries come
// first, then recent numbers that no listed entry already offers, until the limit is reached; 0
// means no limit.
std::vector<Completion> FaxHistory::Complete(std::string_view typed, size_t limit) {
    size_t lastSemicolon = typed.rfind(';');
    if (lastSemicolon != std::string_view::npos) typed.remove_prefix(lastSemicolon + 1);
    std::string text = Trimmed(typed);
    std::string folded = Fold(text);
    std::string digits = LooksLikeNumber(text) ? Digits(text) : std::string();
    std::vector<Completion> out;
    auto full = [&] { return limit != 0 && out.size() >= limit; };
    std::set<std::string> seenDigits;
    std::set<std::pair<std::string, std::string>> seenEntries;
    // An empty field offers the recent numbers only, not the whole book.
    if (!text.empty()) {
        Guarded(m_fileName, [&] {
            SqliteCommand q(m_db, "select name, number, digits, fold from book order by fold, name, id;");
            while (!full() && q.Read()) {
                std::string entryDigits = q.ColumnText(2);
                bool byName = HasWordStartingWith(q.ColumnText(3), folded);
                // Compares from the first digit on: "49" fits 4930123 but not 3049. An entry
                // shorter than the typed digits does not match.
                bool byNumber = !digits.empty() && entryDigits.compare(0, digits.size(), digits) == 0;
                if (!byName && !byNumber) continue;
                std::string name = q.ColumnText(0), number = q.ColumnText(1);
                // Entries with the same folded name and the same digits are offered once, in the
                // spelling that sorts first. The same name with another number remains a separate
                // offer.
                if (!seenEntries.insert({q.ColumnText(3), entryDigits}).second) continue;
                // Remembers the number, so the second query does not offer it again without its
                // name.
                seenDigits.insert(entryDigits);
                out.push_back(Completion{name + " (" + number + ")", number, true});
            }
        });
    }
    // The recent numbers carry no names, so once a name is being typed they have nothing to match.
    if (text.empty() || !digits.empty()) {
        Guarded(m_fileName, [&] {
            SqliteCommand q(
                m_db, "select number, digits from recent where substr(digits, 1, ?1) = ?2 order by last desc, pos;");
            // For an empty field the length is 0 and ?2 is empty. The condition then compares two
            // empty strings and lets every recent number through.
            q.BindInt64(1, static_cast<int64_t>(digits.size()));
            q.Bind(2, digits);
            while (!full() && q.Read()) {
                if (!seenDigits.insert(q.ColumnText(1)).second) continue;
                std::string number = q.ColumnText(0);
                out.push_back(Completion{number, number, false});
            }
        });
    }
    return out;
}

// The result is no count of anything. It is meant to be compared with an earlier result of the
// same object, because SQLite's data_version has meaning only within one connection.
int64_t FaxHistory::ChangeCount() {
    // data_version moves with other connections' commits, total_changes with this one's.
    return Guarded(m_fileName, [&] {
        SqliteCommand q(m_db, "pragma data_version;");
        if (!q.Read()) return m_db.TotalChanges();
        int64_t others = q.ColumnInt64(0);
        // Reads on to the end so that the statement is finished.
        while (q.Read()) {
        }
        return others + m_db.TotalChanges();
    });
}

namespace {

// Nothing the store keeps may carry the token, even where a lower layer quoted it.
std::string WithoutToken(std::string text, const std::string& token) {
    // An empty token would be found at every position, and the loop below would not end.
    if (token.empty()) return text;
    for (size_t pos = text.find(token); pos != std::string::npos; pos = text.find(token, pos))
        text.replace(pos, token.size(), "********");
    return text;
}

}  // namespace

// Builds the journal entry without touching the database. The text taken from the submission and
// the result passes through WithoutToken. The numbers come from the validated list, not from the
// text as typed.
SentFax SentFaxFor(const FaxSubmission& input, const SubmissionResult& result, int pages, std::string_view source,
                   std::string_view time) {
    SentFax fax;
    fax.time = std::string(time);
    fax.documentName = WithoutToken(input.documentName, input.token);
    fax.pages = pages;
    for (const auto& n : input.toNumbers) fax.numbers.push_back(WithoutToken(n, input.token));
    fax.subject = WithoutToken(input.subject, input.token);
    fax.source = std::string(source);
    switch (result.outcome) {
        case SubmissionOutcome::Accepted:
            // With reference 123 the detail becomes "Reference Fax ID 123", as substr(1) drops the
            // line break that starts the prefix. Without a reference the detail stays empty.
            fax.outcome = SentOutcome::Accepted;
            // In the words the dialog showed, so the user finds the reference she saw.
            if (!result.reference.empty()) fax.detail = std::string(kMsgReferencePrefix.substr(1)) + result.reference;
            break;
        case SubmissionOutcome::Rejected:
        case SubmissionOutcome::NoAnswer:
            // An empty answer counts as refused too: the exchange completed, but nothing in it
            // accepted the fax.
            fax.outcome = SentOutcome::Refused;
            fax.detail = result.message;
            break;
        case SubmissionOutcome::AnswerMissing:
            // Kept apart from Failed, since the whole document went up and sending again could
            // deliver it twice.
            fax.outcome = SentOutcome::MayBeSent;
            fax.detail = result.message;
            break;
        case SubmissionOutcome::TransportFailure:
            fax.outcome = SentOutcome::Failed;
            fax.detail = result.cancelled ? std::string("cancelled by the user") : result.message;
            break;
        case SubmissionOutcome::DocumentUnreadable:
            fax.outcome = SentOutcome::Failed;
            fax.detail = result.message;
            break;
    }
    // Done last so that it covers the detail of every case, including a transport error that
    // quotes the token.
    fax.detail = WithoutToken(std::move(fax.detail), input.token);
    return fax;
}

// Returns an empty string on success and otherwise the line it has logged, so the caller can show
// it. A failure to open or write the history is caught here and does not reach the code that sent
// the fax.
std::string RecordSentFax(const FaxSubmission& input, const SubmissionResult& result, int pages,
                          std::string_view source) {
    std::string problem;
    try {
        FaxHistory history(FaxHistory::DefaultFileName());
        history.AddSent(SentFaxFor(input, result, pages, source, NowText()));
        return {};
    } catch (const std::exception& e) {
        problem = e.what();
    } catch (...) {
        problem = "unknown failure";
    }
    // The fax itself went its way; only its journal entry is missing.
    std::string line = "The fax was not recorded in the fax history: " + WithoutToken(problem, input.token);
    g_logFile.WriteLog(line);
    return line;
}

// Replaces names by their numbers and copies the rest unchanged: with Anna as 4940, "Anna; +49 30"
// becomes "4940; +49 30". The first piece that cannot be resolved makes the whole result nullopt,
// with the reason in why unless that is null.
std::optional<std::string> ResolveBookNames(std::string_view toText, const std::vector<BookEntry>& book,
                                            std::string* why) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t end = toText.find(';', start);
        std::string_view piece =
            toText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string name = Trimmed(piece);
        // A piece of digits and what people write between them stays for the number checks.
        bool number = name.empty() || std::all_of(name.begin(), name.end(), [](char c) {
                          return (c >= '0' && c <= '9') || c == '+' || c == ' ' || c == '\t' || c == '\n' ||
                                 c == '\r' || c == '\v' || c == '\f';
                      });
        // The set of characters is narrower than in LooksLikeNumber: a piece with "-" or "(" is
        // looked up as a name. Empty pieces count as numbers and are copied.
        if (number) {
            out.append(piece);
        } else {
            std::string folded = Fold(name);
            const BookEntry* found = nullptr;
            for (const auto& entry : book) {
                if (Fold(Trimmed(entry.name)) != folded) continue;
                // Two entries of one name are no conflict while their digits agree. If they
                // differ, the call gives up, as a guess could send the fax to the wrong person.
                if (found && Digits(found->number) != Digits(entry.number)) {
                    if (why)
                        *why = "\"" + name + "\" names more than one entry of the address book (" + found->number +
                               ", " + entry.number + ")";
                    return std::nullopt;
                }
                if (!found) found = &entry;
            }
            if (!found) {
                if (why) *why = "\"" + name + "\" is neither a fax number nor a name in the address book";
                return std::nullopt;
            }
            out += found->number;
        }
        if (end == std::string_view::npos) break;
        // The separators go back where they were, so empty pieces survive and "12;;34" stays as it
        // is.
        out += ';';
        start = end + 1;
    }
    return out;
}

namespace {

// With the mark left in, the first CSV column would not equal "name", and the first vCard line
// would not be BEGIN.
std::string_view WithoutBom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// Quotes a value only if it needs it and doubles the quotes inside: Smith, "Al" becomes "Smith,
// ""Al""". ParseCsv reads it back to the same text.
std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct CsvRecord {
    size_t line = 0;  // where the record starts
    std::vector<std::string> fields;
};

// RFC 4180 records; CRLF or LF ends a record, a quoted field may hold both.
std::optional<std::vector<CsvRecord>> ParseCsv(std::string_view text, std::string* why) {
    std::vector<CsvRecord> records;
    // Counts line breaks inside quoted fields too, so messages name the line an editor would show.
    size_t line = 1;
    size_t i = 0;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        bool endOfRecord = false;
        while (!endOfRecord) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                // An open quote swallows the rest of the text, so the error names the line where
                // it was opened, not the last one.
                size_t opened = line;
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    char c = text[i++];
                    if (c == '"') {
                        // Two quotes stand for one in the text; a single quote ends the field.
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                        } else {
                            closed = true;
                            break;
                        }
                    } else {
                        if (c == '\n') ++line;
                        field += c;
                    }
                }
                if (!closed) {
                    if (why) *why = "line " + std::to_string(opened) + ": a quoted field is not closed";
                    return std::nullopt;
                }
                // After a closing quote only a comma, a line end or the end of the text may
                // follow.
                if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    if (why) *why = "line " + std::to_string(line) + ": text after the closing quote of a field";
                    return std::nullopt;
                }
            } else {
                // A carriage return without a line feed is ordinary text here, and so is a quote
                // that does not open the field.
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    field += text[i++];
            }
            record.fields.push_back(std::move(field));
            if (i >= text.size()) {
                endOfRecord = true;
            } else if (text[i] == ',') {
                // A comma promises another field even at the end of the text: "a," gives "a" and
                // an empty field.
                ++i;
            } else {
                i += text[i] == '\r' ? 2 : 1;
                ++line;
                endOfRecord = true;
            }
        }
        // A line break at the very end adds no record. An empty line gives a record with one empty
        // field, which BookFromCsv skips.
        records.push_back(std::move(record));
    }
    return records;
}

bool AllEmpty(const std::vector<std::string>& fields) {
    return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return Trimmed(f).empty(); });
}

}  // namespace

// Writes names and numbers only. Ids are left out, so entries read back count as new.
std::string BookToCsv(const std::vector<BookEntry>& book) {
    std::string out = "Name,Number\r\n";
    for (const auto& e : book) out += CsvField(e.name) + "," + CsvField(e.number) + "\r\n";
    return out;
}

// Takes the whole file or nothing: the first faulty record gives nullopt and names its line. A
// header without records is a valid, empty book.
std::optional<std::vector<BookEntry>> BookFromCsv(std::string_view text, std::string* why) {
    auto records = ParseCsv(WithoutBom(text), why);
    if (!records) return std::nullopt;
    if (records->empty()) {
        if (why) *why = "the file is empty; its first line must be \"Name,Number\"";
        return std::nullopt;
    }
    // The header names the columns; their order and further columns do not matter.
    int nameColumn = -1, numberColumn = -1;
    const auto& header = records->front().fields;
    for (size_t c = 0; c < header.size(); ++c) {
        std::string h = Fold(Trimmed(header[c]));
        // If a column name occurs twice, the first one counts.
        if (h == "name" && nameColumn < 0) nameColumn = static_cast<int>(c);
        if (h == "number" && numberColumn < 0) numberColumn = static_cast<int>(c);
    }
    if (nameColumn < 0 || numberColumn < 0) {
        if (why) *why = "line 1: the first line must name the columns, \"Name,Number\"";
        return std::nullopt;
    }
    std::vector<BookEntry> book;
    for (size_t r = 1; r < records->size(); ++r) {
        const CsvRecord& rec = (*records)[r];
        if (AllEmpty(rec.fields)) continue;
        // A record must reach the farther of the two columns: with the name in column 0 and the
        // number in column 2 it needs three fields. The lookups by index below depend on this
        // test.
        size_t needed = static_cast<size_t>(std::max(nameColumn, numberColumn)) + 1;
        if (rec.fields.size() < needed) {
            if (why) *why = "line " + std::to_string(rec.line) + ": a name and a number are expected";
            return std::nullopt;
        }
        // Id 0 stands for an entry that is not in the database yet.
        BookEntry entry{0, Trimmed(rec.fields[nameColumn]), Trimmed(rec.fields[numberColumn])};
        if (entry.name.empty() || entry.number.empty()) {
            if (why)
                *why = "line " + std::to_string(rec.line) +
                       (entry.name.empty() ? ": the name is empty" : ": the number is empty");
            return std::nullopt;
        }
        book.push_back(std::move(entry));
    }
    return book;
}

namespace {

// VCardValues reverses this, except that every kind of line break comes back as a line feed. The
// colon needs no escape, as only the first one outside quotes ends the property name.
std::string VCardEscape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' || c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            // The pair counts as one line break; taken separately it would come back as two.
            out += "\\n";
            ++i;
        } else if (c == '\n' || c == '\r') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Lines longer than 75 octets are folded, never inside a UTF-8 character.
std::string VCardLine(const std::string& line) {
    std::string out;
    size_t start = 0;
    size_t room = 75;
    while (line.size() - start > room) {
        // line[cut] would be the first byte of the next piece, so cut moves back while that byte
        // continues a character. It stays within the line because more than room bytes are left.
        size_t cut = start + room;
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        if (cut == start) cut = start + room;  // not UTF-8: cut anywhere rather than never
        out += line.substr(start, cut - start) + "\r\n ";
        start = cut;
        // The blank that starts a continuation line counts as one of the 75 octets. A line of 150
        // octets is cut into 75, 74 and 1.
        room = 74;
    }
    return out + line.substr(start) + "\r\n";
}

// Splits at separators that are not escaped, then unescapes each part.
std::vector<std::string> VCardValues(std::string_view value, std::optional<char> separator = std::nullopt) {
    // Starts with one part, so callers may take front() even for an empty value.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // An escaped separator is taken here and does not split: "Smith\;Co;Al" gives "Smith;Co"
        // and "Al". A backslash at the very end has nothing to escape and is kept.
        if (c == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            parts.back() += (n == 'n' || n == 'N') ? '\n' : n;
        } else if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

struct ContentLine {
    size_t line = 0;
    std::string name;                 // upper case, without a group
    std::vector<std::string> params;  // upper case as written: "TYPE=WORK,FAX", "FAX"
    // Still escaped; VCardValues has to decode it.
    std::string value;
};

// Changes ASCII letters only, which is enough for the property and parameter names compared here.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// For item1.TEL;TYPE="work,fax":+49 30 the name is TEL, the one parameter TYPE="WORK,FAX" and the
// value "+49 30". Quotes stay in the parameters, and IsFaxTel skips them.
std::optional<ContentLine> ParseContentLine(const std::string& text, size_t line, std::string* why) {
    // The name and parameters end at the first colon outside a quoted parameter value.
    bool quoted = false;
    size_t colon = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos) {
        if (why) *why = "line " + std::to_string(line) + ": not a vCard line (no \":\")";
        return std::nullopt;
    }
    ContentLine out;
    out.line = line;
    out.value = text.substr(colon + 1);
    std::vector<std::string> head;
    std::string part;
    quoted = false;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            head.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last piece has no semicolon after it. Adding it here also makes sure that head[0]
    // exists.
    head.push_back(part);
    std::string name = Upper(head[0]);
    size_t dot = name.rfind('.');
    out.name = dot == std::string::npos ? name : name.substr(dot + 1);
    for (size_t i = 1; i < head.size(); ++i) out.params.push_back(Upper(head[i]));
    return out;
}

bool IsFaxTel(const ContentLine& tel) {
    for (const auto& p : tel.params) {
        // "FAX" (2.1), "TYPE=FAX", "TYPE=WORK,FAX", "TYPE=\"work,fax\"" (4.0).
        std::string v = p.rfind("TYPE=", 0) == 0 ? p.substr(5) : p;
        std::string item;
        // The added comma closes the last item, so it is compared like the others. Whole items are
        // compared, so a word that merely contains FAX does not count.
        for (char c : v + ",") {
            if (c == ',') {
                if (item == "FAX") return true;
                item.clear();
            } else if (c != '"') {
                item += c;
            }
        }
    }
    return false;
}

// Takes the number out of either form: the URI "tel:+1-555-0100;ext=1" gives "+1-555-0100",
// without the extension. The result may be empty, and the caller leaves such numbers out.
std::string TelNumber(const ContentLine& tel) {
    std::string value = VCardValues(tel.value).front();
    // vCard 4.0 writes numbers as URIs: "tel:+1-555-0100;ext=1".
    if (Upper(value.substr(0, 4)) == "TEL:") {
        value = value.substr(4);
        size_t semicolon = value.find(';');
        if (semicolon != std::string::npos) value.resize(semicolon);
    }
    return Trimmed(value);
}

}  // namespace

std::string BookToVCard(const std::vector<BookEntry>& book) {
    std::string out;
    for (const auto& e : book) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        out += VCardLine("FN:" + VCardEscape(e.name));
        // vCard 3.0 demands N beside FN. The book does not split names, so the whole name goes
        // into the family part and the other four stay empty.
        out += VCardLine("N:" + VCardEscape(e.name) + ";;;;");
        // Marked as fax, so that BookFromVCard picks it up as a fax number.
        out += VCardLine("TEL;TYPE=fax:" + VCardEscape(e.number));
        out += "END:VCARD\r\n";
    }
    return out;
}

// Joins folded lines first, then walks through the cards and adds the entries of a card when it
// reaches its END. The first error gives nullopt for the whole file; properties other than FN, N
// and TEL are ignored.
std::optional<std::vector<BookEntry>> BookFromVCard(std::string_view text, std::string* why) {
    text = WithoutBom(text);
    // Physical lines, then logical ones: a line that starts with a blank or a tab
    // continues the one before it.
    std::vector<std::pair<size_t, std::string>> lines;
    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view physical =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;
        // Removed before lines are joined, or a carriage return would end up in the middle of a
        // folded value.
        if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
        if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && !lines.empty())
            lines.back().second.append(physical.substr(1));
        else
            lines.emplace_back(lineNumber, std::string(physical));
    }
    std::vector<BookEntry> book;
    bool inCard = false;
    size_t cardLine = 0;
    std::string fn, n;
    bool haveFn = false, sawCard = false;
    std::vector<ContentLine> tels;
    for (const auto& [number, logical] : lines) {
        if (Trimmed(logical).empty()) continue;
        auto content = ParseContentLine(logical, number, why);
        if (!content) return std::nullopt;
        std::string value = Upper(Trimmed(content->value));
        if (content->name == "BEGIN" && value == "VCARD") {
            if (inCard) {
                if (why)
                    *why = "line " + std::to_string(number) + ": a card begins before the one of line " +
                           std::to_string(cardLine) + " has ended";
                return std::nullopt;
            }
            inCard = true;
            cardLine = number;
            // Everything gathered for the card before is dropped, or a card without FN would take
            // over an older name.
            fn.clear();
            n.clear();
            haveFn = false;
            sawCard = true;
            tels.clear();
            continue;
        }
        if (!inCard) {
            if (why) *why = "line " + std::to_string(number) + ": text outside BEGIN:VCARD and END:VCARD";
            return std::nullopt;
        }
        if (content->name == "END" && value == "VCARD") {
            inCard = false;
            std::string name = haveFn ? fn : n;
            // If a number is marked as fax, the card's others are left out; if none is, all are
            // taken. A card with a mobile and a fax number thus gives one entry, a card with two
            // unmarked numbers two.
            bool anyFax = std::any_of(tels.begin(), tels.end(), IsFaxTel);
            std::vector<std::string> numbers;
            for (const auto& tel : tels)
                if (!anyFax || IsFaxTel(tel)) {
                    std::string telNumber = TelNumber(tel);
                    if (!telNumber.empty()) numbers.push_back(telNumber);
                }
            if (numbers.empty()) continue;  // a contact without a number is no book entry
            // Tested after the numbers, so a card that has neither name nor number is skipped and
            // does not refuse the file.
            if (name.empty()) {
                if (why) *why = "line " + std::to_string(cardLine) + ": the card has a number but no name (FN or N)";
                return std::nullopt;
            }
            // Several numbers give several entries of one name. ResolveBookNames will not choose
            // between them if their digits differ.
            for (auto& telNumber : numbers) book.push_back(BookEntry{0, name, std::move(telNumber)});
            continue;
        }
        if (content->name == "FN") {
            fn = Trimmed(VCardValues(content->value).front());
            // An empty FN counts as missing, so the name from N is used instead.
            haveFn = !fn.empty();
        } else if (content->name == "N") {
            // Family; Given; Additional; Prefixes; Suffixes, written as people say them.
            auto parts = VCardValues(content->value, ';');
            // Fills in parts the card left out, so the fixed indexes below exist; anything beyond
            // five is cut off.
            parts.resize(5);
            std::string joined;
            // "Smith;Ann;;Dr.;" becomes "Dr. Ann Smith"; empty parts leave no double blank.
            for (int i : {3, 1, 2, 0, 4}) {
                std::string part = Trimmed(parts[i]);
                if (part.empty()) continue;
                if (!joined.empty()) joined += ' ';
                joined += part;
            }
            n = joined;
        } else if (content->name == "TEL") {
            // Only collected here, because a later line of the same card may still bring the
            // number marked as fax.
            tels.push_back(*content);
        }
    }
    // A file cut off inside a card is refused as a whole, even if earlier cards were complete.
    if (inCard) {
        if (why) *why = "line " + std::to_string(cardLine) + ": the card begun here has no END:VCARD";
        return std::nullopt;
    }
    // Reached with text that is empty or holds only blank lines, since other text outside a card
    // was refused above. It would otherwise pass as an empty book.
    if (!sawCard) {
        if (why) *why = "no vCard in the file (no BEGIN:VCARD line)";
        return std::nullopt;
    }
    return book;
}

}  // namespace zelto
