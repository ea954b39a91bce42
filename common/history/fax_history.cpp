#include "common/history/fax_history.h"

#include <algorithm>
#include <set>

#include "common/timetext.h"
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
    return digit;
}

// Lower-cases UTF-8: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals, so
// that "zür" finds "Zürich" without a Unicode library. Broken sequences pass as bytes.
std::string Fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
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
                if (cp == 0x178)
                    cp = 0xFF;
                else if ((cp % 2 == 1) == oddCapitals)
                    cp += 1;
            }
            put(cp);
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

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
    std::string out = ";";
    for (const auto& n : numbers) out += Digits(n) + ";";
    return out;
}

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
    Transaction(SqliteConnection& db, const char* begin) : m_db(db) { SqliteCommand(m_db, begin).ExecuteNonQuery(); }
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

int Pragma(SqliteConnection& db, const char* sql) { return SqliteCommand(db, sql).ExecuteInt(); }

// Every failure after opening names the file, as the user will see it.
template <class F>
auto Guarded(const std::string& fileName, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const SqliteError& e) {
        throw HistoryError("The fax history \"" + fileName + "\" cannot be used: " + e.what() + ".");
    }
}

int64_t SqlLimit(size_t limit) { return limit == 0 ? -1 : static_cast<int64_t>(limit); }

bool IsWordStart(const std::string& text, size_t pos) {
    if (pos == 0) return true;
    unsigned char before = static_cast<unsigned char>(text[pos - 1]);
    return !((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9') || before >= 0x80);
}

bool HasWordStartingWith(const std::string& foldedName, const std::string& foldedTyped) {
    for (size_t pos = foldedName.find(foldedTyped); pos != std::string::npos;
         pos = foldedName.find(foldedTyped, pos + 1))
        if (IsWordStart(foldedName, pos)) return true;
    return false;
}

std::string Trimmed(std::string_view text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(" \t");
    return std::string(text.substr(b, e - b + 1));
}

}  // namespace

FaxHistory::FaxHistory(const std::string& fileName) : m_fileName(fileName) {
    auto fail = [&](const std::string& why) -> HistoryError {
        return HistoryError("The fax history \"" + m_fileName + "\" cannot be used: " + why +
                            ". The file was left as it is.");
    };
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
    try {
        struct State {
            int appId, version, objects;
        };
        // One snapshot: another program may be making the file at this moment.
        auto readState = [&] {
            return State{Pragma(m_db, "pragma application_id;"), Pragma(m_db, "pragma user_version;"),
                         Pragma(m_db, "select count(*) from sqlite_master;")};
        };
        auto check = [&](const State& st) {
            if (st.appId != kApplicationId && (st.appId != 0 || st.objects != 0 || st.version != 0))
                throw fail("it is a database of another program, not a fax history");
            if (st.version > kSchemaVersion) throw fail("it was written by a newer version of Zelto");
            if (st.appId == kApplicationId && st.version < 1) throw fail("it is not a complete fax history");
        };
        // Reads only, until the file is known to be ours or empty.
        State state{};
        {
            ReadTransaction t(m_db);
            state = readState();
        }
        check(state);
        if (state.appId == 0) {
            WriteTransaction t(m_db);
            state = readState();
            check(state);
            if (state.appId == 0) {
                std::string_view rest = kSchema;
                for (size_t end = rest.find(';'); end != std::string_view::npos; end = rest.find(';')) {
                    SqliteCommand(m_db, rest.substr(0, end + 1)).ExecuteNonQuery();
                    rest.remove_prefix(end + 1);
                }
                SqliteCommand(m_db, "pragma application_id=" + std::to_string(kApplicationId) + ";").ExecuteNonQuery();
                SqliteCommand(m_db, "pragma user_version=" + std::to_string(kSchemaVersion) + ";").ExecuteNonQuery();
            }
            t.Commit();
        }
        // Several programs write at once: readers never wait for a writer.
        SqliteCommand wal(m_db, "pragma journal_mode=wal;");
        wal.ExecuteNonQuery();
    } catch (const HistoryError&) {
        throw;
    } catch (const SqliteError& e) {
        throw fail(e.what());
    }
}

std::string FaxHistory::DefaultFileName() {
    std::string folder = platform::UserDataFolder();
    return folder.empty() ? std::string() : folder + "History.db";
}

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
        ins.Bind(7, static_cast<int>(fax.outcome));
        ins.Bind(8, fax.detail);
        ins.Bind(9, fax.source);
        ins.Bind(10, Fold(fax.documentName) + "\n" + Fold(fax.subject));
        ins.ExecuteNonQuery();
        int64_t id = m_db.LastInsertRowId();
        SqliteCommand recent(
            m_db,
            "insert into recent(digits, number, last, pos) values (?1, ?2, ?3, ?4) on conflict(digits) "
            "do update set number = excluded.number, last = excluded.last, pos = excluded.pos;");
        int pos = 0;
        for (const auto& number : fax.numbers) {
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

constexpr const char* kNames =
    "with names(d) as materialized (select ';' || digits || ';' from book where ?1 <> '' and digits <> ''"
    " and instr(fold, ?1) > 0) ";

void BindSearch(SqliteCommand& cmd, std::string_view search, size_t limit) {
    std::string trimmed = Trimmed(search);
    cmd.Bind(1, Fold(trimmed));
    cmd.Bind(2, LooksLikeNumber(trimmed) ? Digits(trimmed) : std::string());
    cmd.BindInt64(3, SqlLimit(limit));
}

}  // namespace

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

std::vector<BookEntry> FaxHistory::Book() {
    return Guarded(m_fileName, [&] {
        std::vector<BookEntry> out;
        SqliteCommand q(m_db, "select id, name, number from book order by fold, name, id;");
        while (q.Read()) out.push_back(BookEntry{q.ColumnInt64(0), q.ColumnText(1), q.ColumnText(2)});
        return out;
    });
}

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

void FaxHistory::RemoveBookEntry(int64_t id) {
    Guarded(m_fileName, [&] {
        WriteTransaction t(m_db);
        SqliteCommand del(m_db, "delete from book where id = ?1;");
        del.BindInt64(1, id);
        del.ExecuteNonQuery();
        t.Commit();
    });
}

std::vector<std::string> FaxHistory::RecentNumbers(size_t limit) {
    return Guarded(m_fileName, [&] {
        std::vector<std::string> out;
        SqliteCommand q(m_db, "select number from recent order by last desc, pos limit ?1;");
        q.BindInt64(1, SqlLimit(limit));
        while (q.Read()) out.push_back(q.ColumnText(0));
        return out;
    });
}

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
                bool byNumber = !digits.empty() && entryDigits.compare(0, digits.size(), digits) == 0;
                if (!byName && !byNumber) continue;
                std::string name = q.ColumnText(0), number = q.ColumnText(1);
                if (!seenEntries.insert({q.ColumnText(3), entryDigits}).second) continue;
                seenDigits.insert(entryDigits);
                out.push_back(Completion{name + " (" + number + ")", number, true});
            }
        });
    }
    if (text.empty() || !digits.empty()) {
        Guarded(m_fileName, [&] {
            SqliteCommand q(
                m_db, "select number, digits from recent where substr(digits, 1, ?1) = ?2 order by last desc, pos;");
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

int64_t FaxHistory::ChangeCount() {
    // data_version moves with other connections' commits, total_changes with this one's.
    return Guarded(m_fileName, [&] {
        SqliteCommand q(m_db, "pragma data_version;");
        if (!q.Read()) return m_db.TotalChanges();
        int64_t others = q.ColumnInt64(0);
        while (q.Read()) {
        }
        return others + m_db.TotalChanges();
    });
}

}  // namespace zelto
