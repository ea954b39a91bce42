#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite/sqlite_wrapper.h"

namespace zelto {

struct FaxSubmission;
struct SubmissionResult;

// The user's fax history: what was sent and received, and the address book. One
// SQLite file per user ("History.db" in the data folder), never holding a token or a
// document. Several programs write it at once (ZeltoUI, zelto-send, ZeltoSRV): every
// change is one short transaction that waits for the others, so none is lost.

// How a submission ended, as the journal keeps it.
enum class SentOutcome {
    Accepted,   // the service took the fax; `detail` holds its references
    Refused,    // the service answered no; `detail` holds its message
    MayBeSent,  // the document went up but no answer came
    Failed,     // nothing reached the service; `detail` holds the cause
};

struct SentFax {
    int64_t id = 0;    // row id, set when read back
    std::string time;  // local time "YYYY-MM-DD HH:MM:SS"
    std::string documentName;
    int pages = 0;                     // 0 when not known (zelto-send)
    std::vector<std::string> numbers;  // destination numbers as sent
    std::string subject;
    SentOutcome outcome = SentOutcome::Failed;
    std::string detail;
    std::string source;  // "dialog" or "zelto-send"
};

// What ZeltoSRV did with a received fax.
struct ReceivedFax {
    int64_t id = 0;
    std::string time;     // when it was handled, local "YYYY-MM-DD HH:MM:SS"
    std::string faxId;    // the service's ID, control characters escaped for showing
    std::string number;   // the receiving number
    std::string printer;  // empty when it was not printed
    bool printed = false;
    std::string keptPath;  // the kept PDF; empty when not kept
};

struct BookEntry {
    int64_t id = 0;
    std::string name;
    std::string number;  // as the user wrote it
};

// One suggestion for the To field: `text` is what the list shows, `number` what is
// put into the field.
struct Completion {
    std::string text;
    std::string number;
    bool fromBook = false;
};

// A history file that cannot be used: `message` is the text for the user, naming
// the file. A damaged file is never overwritten.
class HistoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FaxHistory {
public:
    // Opens (creating when missing) the file; throws HistoryError when it cannot be
    // opened or is not a fax history (a broken file is left as it is).
    explicit FaxHistory(const std::string& fileName);

    // The user's own file; empty when the data folder cannot be made.
    static std::string DefaultFileName();

    void AddSent(const SentFax& fax);
    void AddReceived(const ReceivedFax& fax);

    // Newest first. `search` matches a number (digits compared without "+", blanks),
    // a document or book name, or a subject, case-insensitively; empty matches all.
    // `limit` 0 means no limit.
    std::vector<SentFax> Sent(std::string_view search = {}, size_t limit = 0);
    std::vector<ReceivedFax> Received(std::string_view search = {}, size_t limit = 0);

    // Address book, ordered by name.
    std::vector<BookEntry> Book();
    int64_t AddBookEntry(const BookEntry& entry);
    void UpdateBookEntry(const BookEntry& entry);
    void RemoveBookEntry(int64_t id);

    // Distinct numbers of the sent journal, most recent first.
    std::vector<std::string> RecentNumbers(size_t limit = 20);

    // Suggestions for what is being typed into the To field (the text after the last
    // ";"): book entries whose name has a word starting with it or whose number starts
    // with its digits, then recent numbers starting with its digits. An empty text gives
    // the recent numbers only. Case is ignored for ASCII, Latin, Greek and Cyrillic
    // letters. `limit` 0 means no limit.
    std::vector<Completion> Complete(std::string_view typed, size_t limit = 10);

    // Changes whenever any program commits a change to the file; lets a window see
    // that it should reread.
    int64_t ChangeCount();

    const std::string& FileName() const { return m_fileName; }

private:
    SqliteConnection m_db;
    std::string m_fileName;
};

// The journal entry of a finished submission (the dialog and zelto-send both record
// through this, so they record the same).
SentFax SentFaxFor(const FaxSubmission& input, const SubmissionResult& result, int pages, std::string_view source,
                   std::string_view time);

// Records the submission in the user's history; a history that cannot be written is
// logged and never stops the fax. Returns the log text, empty when recorded.
std::string RecordSentFax(const FaxSubmission& input, const SubmissionResult& result, int pages,
                          std::string_view source);

// Replaces every ";"-separated piece of a To text that is not a fax number by the
// number of the book entry of that name (case-insensitive). nullopt with `why` set
// when a name is unknown or names two entries.
std::optional<std::string> ResolveBookNames(std::string_view toText, const std::vector<BookEntry>& book,
                                            std::string* why);

// Address book files. Import returns the entries read, or nullopt with `why` set
// ("line N: ..."). CSV: RFC 4180 with a "Name,Number" header (columns found by name).
// vCard: 3.0 written; 2.1, 3.0 and 4.0 read. A card's fax-typed numbers each give an
// entry; a card without one gives an entry for each of its numbers.
std::string BookToCsv(const std::vector<BookEntry>& book);
std::optional<std::vector<BookEntry>> BookFromCsv(std::string_view text, std::string* why);
std::string BookToVCard(const std::vector<BookEntry>& book);
std::optional<std::vector<BookEntry>> BookFromVCard(std::string_view text, std::string* why);

}  // namespace zelto
