#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZeltoSRV/fax_http.h"
#include "ZeltoSRV/ledger/fax_ledger.h"
#include "common/fax_api/unretrieved_faxes.h"
#include "common/fax_entries.h"
#include "common/history/fax_history.h"
#include "platform/clock.h"
#include "platform/print_queue.h"
#include "platform/system.h"

namespace zelto::srv {

// ZeltoSRV's program-wide values. The program holds one instance for its run.
struct ZeltoSrvGlobals {
    // Settings state, refilled by LoadSettings at start-up and in every cycle.
    bool g_bDebug = false;
    int g_nSupport = 0;  // 1 after "QX", 2 after "VLT"; never returns to 0
    int g_nPeriod = 60000;
    bool g_bNotify = true;
    std::string g_strNotifyStyle = "0";                 // NOTIFYSTYLE: "1" for the desktop's notifications
    uint64_t g_nMaxDocumentAnswerBytes = 512ull << 20;  // MAXFAXANSWERMB, in bytes
    bool g_bKeepFaxes = false;                          // KEEPFAXES "1": each printed fax is kept as a PDF
    std::string g_strKeepFaxFolder;                     // KEEPFAXFOLDER; empty for the documents folder's "Faxes/"
    // The Fax-to-Print entries (token, fax numbers, printer, enabled flag, and the
    // saved time that opens the query: g_tokens, g_faxNumbers, g_printers, g_enabled,
    // g_fromDates of old, one element per entry).
    std::vector<FaxToPrintEntry> g_entries;

    bool g_bCycleBusy = false;

    // The waiting faxes with pages of the entry being handled (g_pendingIds and
    // g_pendingNumbers of old).
    std::vector<PendingFax> g_pendingFaxes;

    std::string g_programFolder;        // ends in "/"
    std::string g_settingsPath;         // the user's own file
    std::string g_machineSettingsPath;  // the machine-wide defaults below it
    std::string g_logFolder;            // ends in "/"; empty when it could not be made
};

// How a started program ended.
struct ProgramOutcome {
    bool started = false;
    int exitCode = -1;  // -1 also when it was killed by a signal
    std::string error;  // why it could not be started
};

// Bounds of the service's answers. The pending-fax list of a busy account is a few
// megabytes; a document answer holds the fax in Base64, a third larger than the PDF.
inline constexpr uint64_t kMaxQueryAnswerBytes = 32ull << 20;
inline constexpr long kQueryAnswerSeconds = 120;
inline constexpr uint64_t kMaxDocumentAnswerBytes = 512ull << 20;  // default of MAXFAXANSWERMB
inline constexpr long kDocumentAnswerSeconds = 900;

// What the print system knows of a print job, asked by its title. Incomplete: a job
// still taking in its document, or held without one, which can never print.
enum class JobRecord { Printed, NotPrinted, Unknown, Incomplete };

// The Fax-to-Print work of ZeltoSRV: settings, the polling cycle, the pending-fax
// query, the download, the print hand-off and the acknowledgement. No window here:
// the popup is reached through `showMessage`.
class CFaxToPrint {
public:
    CFaxToPrint(ZeltoSrvGlobals& globals, IFaxHttp& http, CFaxLedger& ledger, const platform::Clock& clock);

    // API base of the fax service, ending in "v1/".
    void SetApiBase(std::string base) { m_apiBase = std::move(base); }
    const std::string& ApiBase() const { return m_apiBase; }
    // Folder the faxes are downloaded into; the user's private download folder by default.
    void SetDownloadFolder(std::string folder) { m_downloadFolder = std::move(folder); }

    // The user's settings over the machine file in `programFolder`, logs in the user's folder.
    void InitPaths(const std::string& programFolder);
    void InitPaths(const std::string& programFolder, const std::string& userSettingsFile, const std::string& logFolder);
    void LoadSettings();
    // Switches the log from its first name to the day's name, with backup and labels.
    void SetUpLog();
    void DebugTrace(std::string_view text, const char* extra) const;
    void DebugTrace(std::string_view text, std::string_view extra) const;

    void CheckForPrint();
    // True when the last cycle printed a fax and more may be waiting: the next cycle
    // need not wait for the timer.
    bool PrintedWithMoreWaiting() const { return m_printedWithMoreWaiting; }

    std::string GetPendingRequests(const std::string& queryAddress, const std::string& token,
                                   const std::string& savedTime);
    void MarkFaxRetrieved(const std::string& token, const std::string& fileId);
    // Full path of the written PDF; empty when there is no document or it could not be
    // written whole (nothing is left behind then). Throws Base64Error for a document
    // that is not Base64.
    std::string DownLoadFax(const std::string& receiveBase, const std::string& fileId, const std::string& token);
    // True when Prindle was started and exited with status 0. `ended`, when given,
    // receives how Prindle ended. Prindle's output (lp's answer) goes to
    // SubmissionReceipt(pdfPath).
    bool PrintPDF(const std::string& printer, const std::string& pdfPath, ProgramOutcome* ended = nullptr);

    // Argument vector that hands `pdfPath` to Prindle for `printer`.
    std::vector<std::string> PrindleCommand(const std::string& printer, const std::string& pdfPath) const;

    // Deletes downloads a stopped run left behind. Runs once, before the first cycle's
    // work; the download folder is ZeltoSRV's own.
    void RemoveLeftoverDownloads();

    // The folder kept faxes go into, ending in "/"; empty when there is none (no
    // documents folder, or a chosen folder that is not an absolute path).
    std::string KeptFaxFolder() const;

    // Seams: debugger output, the popup, starting a program (its standard output into
    // a new file) and waiting for it, asking the print system for a job by title
    // (Unknown when not set) and canceling the incomplete jobs of a title.
    std::function<void(std::string_view)> debugOut;
    std::function<void(const std::string&)> showMessage;
    std::function<ProgramOutcome(const std::vector<std::string>&, const std::string& outputFile)> runProgram;
    std::function<JobRecord(const std::string&)> findPrintJob;
    std::function<bool(const std::string&)> cancelIncompleteJobs;
    // The received journal: adds one entry, returns empty when it was recorded, else
    // the text for the log. Not set: no journal.
    std::function<std::string(const ReceivedFax&)> recordReceived;
    // The new-fax notice of a fax that was kept (`keptPath`), which may offer to open
    // it. Not set: `showMessage`.
    std::function<void(const std::string& text, const std::string& keptPath)> showKeptNotice;

private:
    // Finishes every hand-off of an earlier cycle or run. False when the hand-offs
    // cannot be read or one that printed cannot be recorded: the cycle then prints
    // nothing.
    bool SettleHandOffs();
    // Marks a printed fax, then acknowledges it and deletes its file. False when the
    // mark failed; the fax is then held for the next cycle.
    bool FinishPrinted(const HandOff& handOff, const std::string& token, const std::string& printer);
    // Adds a finished fax to the received journal; a journal that cannot be written is
    // logged once until it can be again.
    void Journal(const HandOff& handOff, const std::string& printer);
    // Copies the download into a new file of the kept-faxes folder, flushed to disk;
    // the path of the kept file (an identical one kept by an earlier run of this fax
    // counts), or empty with `why` set.
    std::string KeepFax(const std::string& download, const std::string& number, const std::string& ledgerTime,
                        std::string* why) const;
    // Forgets a hand-off that printed nothing, with its files.
    void DropHandOff(const std::string& table, const std::string& id, const std::string& path);
    std::string DownloadFolder() const;
    // Makes the file of a new download in the download folder, under a name no file
    // or link holds yet. False when none could be made (file.Error() says why).
    bool CreateDownloadFile(platform::NewFile& file) const;

    std::map<std::string, std::string> m_failedPrintFiles;  // table|fax id -> file kept after a failed print
    std::set<std::string> m_heldMarks;                      // table|fax id printed but not yet marked
    std::set<std::string> m_undecidedLogged;                // table|fax id whose undecided hand-off was logged
    bool m_leftoversRemoved = false;
    bool m_printedWithMoreWaiting = false;
    bool m_lastDownloadTooLarge = false;      // the last document answer passed its bound
    std::set<std::string> m_tooLargeNoticed;  // table|fax id the user was told about
    std::set<std::string> m_unusableEntries;  // what the log already says of unusable entries
    bool m_keepFailing = false;               // the log and the user were told that keeping fails
    bool m_journalFailing = false;            // the log was told that the journal cannot be written
    void Out(std::string_view text) const;
    void PrepareClient();
    void TraceHttpError(const FaxGetResult& r, const std::string& token) const;

    ZeltoSrvGlobals& g;
    IFaxHttp& m_http;
    CFaxLedger& m_ledger;
    const platform::Clock& m_clock;
    std::string m_apiBase;
    std::string m_downloadFolder;
};

// What a list of the user's print jobs says of the job titled `title`: a job that was
// canceled or aborted printed nothing; one still taking in its document ("job-incoming")
// or pending or held without a document is Incomplete; one in any other state has
// been handed over whole.
JobRecord JobRecordFor(const platform::QueueJobs& jobs, const std::string& title);
bool IsIncompleteJob(const platform::PrintJob& job);
// Cancels the user's incomplete jobs titled `title`; false when one could not be canceled.
bool CancelIncompleteJobs(platform::PrintQueue& queue, const std::string& title);

// Where Prindle's output for the download `pdfPath` is kept until its hand-off is
// settled: lp writes its job's id there once the print system has the whole job.
std::string SubmissionReceipt(const std::string& pdfPath);
// The job id in lp's answer ("request id is QUEUE-12 (1 file(s))", in any language):
// the first word that ends in "-" and digits. 0 when there is none.
int SubmittedJobId(std::string_view lpOutput);

// The name of a kept fax without ".pdf": the ledger's time with "." between hour,
// minute and second (":" is refused by some file systems and desktops), and the
// receiving number as "+" and its digits ("2026-12-14 09.31.05 +61730001234").
std::string KeptFaxBaseName(std::string_view ledgerTime, std::string_view number);

// Runs a program and waits for it to exit, through the platform layer; its standard
// output goes to `outputFile` when one is named.
ProgramOutcome RunProgramAndWait(const std::vector<std::string>& argv, const std::string& outputFile = {});

}  // namespace zelto::srv
