#include "ZeltoSRV/fax_to_print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include "ZeltoSRV/pending_query.h"
#include "common/base64.h"
#include "common/fax_api/fax_document.h"
#include "common/fax_api/headers.h"
#include "common/fax_api/retrieved.h"
#include "common/fax_entries.h"
#include "common/http_transport.h"
#include "common/ini.h"
#include "common/logfile.h"
#include "common/text.h"
#include "common/timetext.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/system.h"

namespace zelto::srv {

namespace {

constexpr int kMinPeriodMs = 15000;
constexpr int kDownloadNameTries = 100;
// Every PDF starts so; anything else (an error page, say) is no fax.
constexpr std::string_view kPdfMagic = "%PDF-";

// The start of a small file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char buf[4096];
    in.read(buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(in.gcount()));
}

// Entries name the table without showing it: its name holds the token.
std::string TablePrefix(const std::string&) { return CFaxLedger::MaskedTableName(); }

// "%Y-%m-%d %H:%M:%S"
std::string LedgerTime(const platform::LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// Kept files are compared in pieces: a fax can be large.
bool SameContent(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    char ba[65536], bb[65536];
    while (true) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return fa.eof() && fb.eof();
        if (std::memcmp(ba, bb, static_cast<size_t>(fa.gcount())) != 0) return false;
    }
}

constexpr int kKeptNameTries = 100;

}  // namespace

std::string KeptFaxBaseName(std::string_view ledgerTime, std::string_view number) {
    std::string time(ledgerTime);
    std::replace(time.begin(), time.end(), ':', '.');
    // The number comes from the service: only its digits reach the file name.
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits += c;
    return time + " " + (digits.empty() ? std::string("unknown") : "+" + digits.substr(0, 32));
}

bool IsIncompleteJob(const platform::PrintJob& job) {
    if (job.state != platform::JobState::Pending && job.state != platform::JobState::Held) return false;
    if (std::find(job.reasons.begin(), job.reasons.end(), "job-incoming") != job.reasons.end()) return true;
    return job.documents == 0;
}

JobRecord JobRecordFor(const platform::QueueJobs& jobs, const std::string& title) {
    if (!jobs.opened) return JobRecord::Unknown;
    bool incomplete = false;
    for (const auto& job : jobs.jobs) {
        if (job.document != title || job.state == platform::JobState::Canceled ||
            job.state == platform::JobState::Aborted)
            continue;
        if (IsIncompleteJob(job)) {
            incomplete = true;
            continue;
        }
        return JobRecord::Printed;
    }
    return incomplete ? JobRecord::Incomplete : JobRecord::NotPrinted;
}

bool CancelIncompleteJobs(platform::PrintQueue& queue, const std::string& title) {
    platform::QueueJobs jobs = queue.MyJobs();
    if (!jobs.opened) return false;
    bool all = true;
    for (const auto& job : jobs.jobs)
        if (job.document == title && IsIncompleteJob(job) && !queue.CancelJob(job.id)) all = false;
    return all;
}

std::string SubmissionReceipt(const std::string& pdfPath) { return pdfPath + ".job"; }

int SubmittedJobId(std::string_view lpOutput) {
    for (const std::string& word : SplitText(std::string(lpOutput), " ")) {
        std::string w = Trim(word, kWhiteSpace);
        size_t dash = w.rfind('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 >= w.size() || w.size() - dash - 1 > 9) continue;
        if (w.find_first_not_of("0123456789", dash + 1) != std::string::npos) continue;
        int id = std::stoi(w.substr(dash + 1));
        if (id > 0) return id;
    }
    return 0;
}

ProgramOutcome RunProgramAndWait(const std::vector<std::string>& argv, const std::string& outputFile) {
    ProgramOutcome outcome;
    platform::SpawnResult started =
        outputFile.empty() ? platform::Spawn(argv) : platform::SpawnWithOutput(argv, outputFile);
    if (started.pid < 0) {
        outcome.error = started.error;
        return outcome;
    }
    outcome.started = true;
    outcome.exitCode = platform::WaitForExit(started.pid);
    return outcome;
}

CFaxToPrint::CFaxToPrint(ZeltoSrvGlobals& globals, IFaxHttp& http, CFaxLedger& ledger, const platform::Clock& clock)
    : g(globals), m_http(http), m_ledger(ledger), m_clock(clock) {}

void CFaxToPrint::Out(std::string_view text) const {
    if (debugOut)
        debugOut(text);
    else
        platform::Trace(text);
}

void CFaxToPrint::DebugTrace(std::string_view text, const char* extra) const {
    DebugTrace(text, std::string_view(extra ? extra : ""));
}

void CFaxToPrint::DebugTrace(std::string_view text, std::string_view extra) const {
    if (!g.g_bDebug) return;
    std::string line;
    line.reserve(text.size() + extra.size() + 3);
    line.append(text).append(" ").append(extra).append(" \n");
    Out(line);
    g_logFile.WriteLog(line);
}

void CFaxToPrint::InitPaths(const std::string& programFolder) {
    InitPaths(programFolder, platform::UserSettingsFile(), platform::UserLogFolder());
}

void CFaxToPrint::InitPaths(const std::string& programFolder, const std::string& userSettingsFile,
                            const std::string& logFolder) {
    g.g_programFolder = programFolder;
    g.g_settingsPath = userSettingsFile;
    g.g_machineSettingsPath = programFolder + "Settings.ini";
    g.g_logFolder = logFolder;
    g_logFile.SetPolicy(kZeltoSRVLogPolicy);
    // Without a log folder nothing is written rather than a file in the working folder.
    g_logFile.SetLogFile(logFolder.empty() ? std::string()
                                           : logFolder + "ZeltoService_" + Yyyymmdd(m_clock.Now()) + ".log");
    Out(programFolder);
    Out("===============CheckForPrint() v1.1d=================");
}

void CFaxToPrint::SetUpLog() {
    if (g.g_logFolder.empty()) return;
    std::string path = g.g_logFolder + Mmddyyyy(m_clock.Now()) + ".log";
    DebugTrace(path, nullptr);
    g_logFile.SetLogFile(path);
    g_logFile.SetBackupFile(path + ".old");
    g_logFile.SetLabels("Fax to Print", "ZeltoSRV");
}

void CFaxToPrint::LoadSettings() {
    // One read of the file, so a save in progress is seen whole or not at all.
    IniSnapshot ini = CIni(g.g_settingsPath, g.g_machineSettingsPath).Load();

    g.g_bDebug = ini.ReadString("DEBUG", "0") == "1";
    Out(g.g_bDebug ? "Debug on" : "Debug off");

    std::string support = ini.ReadString("SUPPORT");
    if (support == "QX")
        g.g_nSupport = 1;
    else if (support == "VLT")
        g.g_nSupport = 2;

    g.g_nPeriod = std::max(ini.ReadInt("SETDURATION", 60000), kMinPeriodMs);
    g.g_bNotify = ini.ReadString("NOTIFY", "1") == "1";
    g.g_strNotifyStyle = ini.ReadString("NOTIFYSTYLE", "0");
    // Missing, not a number or not above 0: the built-in bound.
    const int maxAnswerMb = ini.ReadInt("MAXFAXANSWERMB", 0);
    g.g_nMaxDocumentAnswerBytes = maxAnswerMb > 0 ? uint64_t(maxAnswerMb) << 20 : kMaxDocumentAnswerBytes;

    g.g_bKeepFaxes = ini.ReadString("KEEPFAXES", "0") == "1";
    g.g_strKeepFaxFolder = ini.ReadString("KEEPFAXFOLDER", "");

    g.g_entries = ReadFaxToPrintEntries(ini, m_clock);
    // An entry that cannot be used is named once, not every cycle.
    std::set<std::string> unusable;
    for (const FaxToPrintEntry& entry : g.g_entries) {
        std::string problem = EntryProblem(entry);
        if (problem.empty()) continue;
        if (!m_unusableEntries.count(problem)) g_logFile.WriteLog(problem);
        unusable.insert(std::move(problem));
    }
    m_unusableEntries = std::move(unusable);
}

void CFaxToPrint::PrepareClient() {
    m_http.SetUserAgent(std::string(kReceiveUserAgent));
    for (const auto& h : kReceiveHeaders) m_http.SetHeader(std::string(h.name), std::string(h.value));
}

void CFaxToPrint::TraceHttpError(const FaxGetResult& r, const std::string& token) const {
    if (r.errorCode == 0) {
        DebugTrace(MaskToken(r.message, token), "CHttpClient Error");
        return;
    }
    std::string text = r.codeText;
    if (text.empty()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Error Code is %u, FormatMessage Error Code is %u", r.errorCode, 0u);
        text = buf;
    }
    DebugTrace(MaskToken(text, token),
               r.message.empty() ? std::string("An error has been occured") : MaskToken(r.message, token));
}

std::string CFaxToPrint::GetPendingRequests(const std::string& queryAddress, const std::string& token,
                                            const std::string& savedTime) {
    Out("GetPendingReuests");
    g.g_pendingFaxes.clear();

    QueryWindow window = MakeQueryWindow(savedTime, m_clock.Now());
    std::string url = UnretrievedFaxesUrl(queryAddress, token, window.dateFrom, window.dateTo);

    PrepareClient();
    if (g.g_nSupport >= 1)
        DebugTrace(MaskToken(url, token), "_");
    else
        DebugTrace(queryAddress, nullptr);

    FaxGetResult r = m_http.Get(url, kMaxQueryAnswerBytes, kQueryAnswerSeconds);
    if (!r.ok) {
        TraceHttpError(r, token);
        return {};
    }
    std::string text = Trim(r.body, kWhiteSpace);
    if (text.empty()) return text;

    for (auto& fax : ScanPendingAnswer(text)) {
        if (fax.zeroPage) {
            MarkFaxRetrieved(token, fax.id);
            continue;
        }
        g.g_pendingFaxes.push_back(std::move(fax));
    }
    return text;
}

void CFaxToPrint::MarkFaxRetrieved(const std::string& token, const std::string& fileId) {
    m_http.Put(RetrievedUrl(m_apiBase, fileId, token));
}

std::string CFaxToPrint::DownLoadFax(const std::string& receiveBase, const std::string& fileId,
                                     const std::string& token) {
    std::string address = FaxAddress(receiveBase, fileId);
    Out(EscapeControls(address));
    std::string url = FaxDocumentUrl(address, token);

    PrepareClient();
    m_lastDownloadTooLarge = false;
    DebugTrace("Calling RequestGet()", "DownLoadFax");
    // The answer is decoded while it arrives and the fax goes straight into its file, so
    // memory does not grow with the fax. The file is made with the first bytes.
    platform::NewFile file;
    bool fileFailed = false;
    // The document's first bytes: only a PDF goes to the printer.
    std::string head;
    bool notPdf = false;
    DocumentAnswerReader reader([&](std::string_view bytes) {
        if (head.size() < kPdfMagic.size()) {
            head.append(bytes.substr(0, kPdfMagic.size() - head.size()));
            notPdf = kPdfMagic.compare(0, head.size(), head) != 0;
            if (notPdf) return false;
        }
        fileFailed = !(file.IsOpen() || CreateDownloadFile(file)) || !file.Write(bytes);
        return !fileFailed;
    });
    FaxGetResult r = m_http.GetStreamed(
        url, [&reader](std::string_view piece) { return reader.Feed(piece); }, g.g_nMaxDocumentAnswerBytes,
        kDocumentAnswerSeconds);
    // An error answer may still carry a "Response" (an error page in Base64): it is
    // no fax, whatever it holds.
    if (r.ok && (r.status < 200 || r.status > 299)) {
        file.Discard();
        DebugTrace("Fax document answer has HTTP status " + std::to_string(r.status) + ", Fax ID:",
                   EscapeControls(fileId));
        return {};
    }
    if (notPdf) {
        file.Discard();
        DebugTrace("Fax document is not a PDF, Fax ID:", EscapeControls(fileId));
        return {};
    }
    if (!r.ok && !fileFailed) {
        file.Discard();
        m_lastDownloadTooLarge = r.message == kAnswerTooLarge;
        TraceHttpError(r, token);
        return {};
    }
    DocumentAnswer answer = DocumentAnswer::SinkFailed;
    if (r.ok) {
        DebugTrace("Calling ReadContent()", "DownLoadFax");
        answer = reader.Finish();
    }
    switch (answer) {
        case DocumentAnswer::NoDocumentField:
            return {};
        case DocumentAnswer::Null:
            if (url.size() < 255) g_logFile.WriteLog(MaskToken(url, token));
            return {};
        case DocumentAnswer::NotBase64:
            file.Discard();
            throw Base64Error("The text is not valid Base64");
        case DocumentAnswer::Empty:
            // An answer cut short or an empty document holds no fax: printing nothing and
            // acknowledging it would lose the fax.
            file.Discard();
            DebugTrace("Fax document is empty, Fax ID:", EscapeControls(fileId));
            return {};
        case DocumentAnswer::SinkFailed:
        case DocumentAnswer::Document:
            break;
    }
    if (notPdf || (answer == DocumentAnswer::Document && head.size() < kPdfMagic.size())) {
        file.Discard();
        DebugTrace("Fax document is not a PDF, Fax ID:", EscapeControls(fileId));
        return {};
    }
    // A fax that is not on disk whole must count as not downloaded, or it would be
    // acknowledged without ever being printed.
    if (answer == DocumentAnswer::SinkFailed || !file.Keep()) {
        file.Discard();
        g_logFile.WriteLog("Could not write fax file: " + file.Path() + " " + file.Error());
        return {};
    }
    return file.Path();
}

bool CFaxToPrint::CreateDownloadFile(platform::NewFile& file) const {
    std::string folder = DownloadFolder();
    if (folder.empty()) {
        DebugTrace("No private download folder for this user", nullptr);
        return false;
    }
    if (!m_downloadFolder.empty()) platform::CreateFolder(folder);
    const std::string name = "ZeltoSpooler_" + FileStamp(m_clock.Now());
    // A name already taken (two downloads within a millisecond, or something put there)
    // is never reused: its contents could be mistaken for the fax. The next free one
    // with a number after the stamp is taken instead.
    for (int n = 1; n <= kDownloadNameTries; ++n) {
        std::string path = folder + name + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".pdf";
        platform::NewFile::Opened opened = file.Create(path, 0600);
        if (opened == platform::NewFile::Opened::Created) return true;
        if (opened == platform::NewFile::Opened::Failed) return false;
    }
    return false;
}

std::string CFaxToPrint::DownloadFolder() const {
    return m_downloadFolder.empty() ? platform::UserFilesFolder() : m_downloadFolder;
}

void CFaxToPrint::RemoveLeftoverDownloads() {
    m_leftoversRemoved = true;
    // lp's answers still name jobs of open hand-offs; any other one is left over.
    std::set<std::string> receipts;
    auto handOffs = m_ledger.HandOffs();
    for (const HandOff& h : handOffs ? *handOffs : std::vector<HandOff>{})
        receipts.insert(std::filesystem::path(SubmissionReceipt(h.path)).filename().string());
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(DownloadFolder(), ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("ZeltoSpooler_", 0) != 0) continue;
        const bool receipt = e.path().extension() == ".job" && handOffs && receipts.count(name) == 0;
        if (e.path().extension() != ".pdf" && !receipt) continue;
        std::error_code removeError;
        if (!std::filesystem::remove(e.path(), removeError)) DebugTrace("Could Not Delete File:", e.path().string());
    }
}

std::string CFaxToPrint::KeptFaxFolder() const {
    if (g.g_strKeepFaxFolder.empty()) {
        std::string documents = platform::UserDocumentsFolder();
        return documents.empty() ? std::string() : documents + "Faxes/";
    }
    if (g.g_strKeepFaxFolder[0] != '/') return {};
    return g.g_strKeepFaxFolder.back() == '/' ? g.g_strKeepFaxFolder : g.g_strKeepFaxFolder + "/";
}

std::string CFaxToPrint::KeepFax(const std::string& download, const std::string& number, const std::string& ledgerTime,
                                 std::string* why) const {
    const std::string folder = KeptFaxFolder();
    if (folder.empty()) {
        *why = g.g_strKeepFaxFolder.empty() ? "the user has no documents folder"
                                            : "the folder is not a full path: " + g.g_strKeepFaxFolder;
        return {};
    }
    if (!platform::MakeUserFolder(folder)) {
        *why = "the folder cannot be used (not a folder of this user, or not writable): " + folder;
        return {};
    }
    const std::string base = KeptFaxBaseName(ledgerTime, number);
    const std::string numberPart = base.substr(base.rfind(' '));  // " +digits"
    std::error_code ec;
    const auto size = std::filesystem::file_size(download, ec);
    if (ec) {
        *why = "the downloaded fax cannot be read: " + ec.message();
        return {};
    }
    // A run that kept the fax but died before it was marked left this very file: it is
    // the fax's copy, and a second one is not made.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        const size_t at = name.find(numberPart);
        if (at == std::string::npos || name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) continue;
        const std::string rest = name.substr(at + numberPart.size());
        if (rest != ".pdf" && rest.rfind(" (", 0) != 0) continue;
        std::error_code fileError;
        if (!e.is_symlink(fileError) && e.is_regular_file(fileError) && e.file_size(fileError) == size && !fileError &&
            SameContent(e.path().string(), download))
            return e.path().string();
    }
    std::ifstream in(download, std::ios::binary);
    for (int n = 1; n <= kKeptNameTries; ++n) {
        const std::string path = folder + base + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".pdf";
        platform::NewFile file;
        const platform::NewFile::Opened opened = file.Create(path, 0600);
        if (opened == platform::NewFile::Opened::NameTaken) continue;
        if (opened == platform::NewFile::Opened::Failed) {
            *why = file.Error() + ": " + path;
            return {};
        }
        char buf[65536];
        bool written = true;
        while (written && in.read(buf, sizeof buf).gcount() > 0) written = file.Write({buf, size_t(in.gcount())});
        if (written && !in.bad() && file.Sync() && file.Keep()) return path;
        *why = (file.Error().empty() ? std::string("the downloaded fax cannot be read") : file.Error()) + ": " + path;
        file.Discard();
        return {};
    }
    *why = "no free name for " + folder + base + ".pdf";
    return {};
}

void CFaxToPrint::Journal(const HandOff& handOff, const std::string& printer) {
    if (!recordReceived) return;
    ReceivedFax fax;
    fax.time = m_ledger.FaxDate(handOff.table, handOff.fileId);
    if (fax.time.empty()) fax.time = LedgerTime(m_clock.Now());
    fax.faxId = EscapeControls(handOff.fileId);
    fax.number = EscapeControls(handOff.number);
    fax.printer = printer;
    fax.printed = true;
    fax.keptPath = handOff.kept;
    std::string failure = recordReceived(fax);
    if (failure.empty()) {
        m_journalFailing = false;
        return;
    }
    // Printing goes on: the journal is told about once, not for every fax.
    if (!m_journalFailing) g_logFile.WriteLog("Received fax not added to the fax history: " + failure);
    m_journalFailing = true;
}

std::vector<std::string> CFaxToPrint::PrindleCommand(const std::string& printer, const std::string& pdfPath) const {
    return {g.g_programFolder + "Xtra/Prindle/Prindle", "-f\"" + pdfPath + "\"", "-p\"" + printer + "\""};
}

bool CFaxToPrint::PrintPDF(const std::string& printer, const std::string& pdfPath, ProgramOutcome* ended) {
    if (printer.empty()) return false;
    std::vector<std::string> argv = PrindleCommand(printer, pdfPath);
    std::string commandLine;
    for (const auto& a : argv) commandLine += (commandLine.empty() ? "" : " ") + a;
    DebugTrace(commandLine, "_");
    DebugTrace("== v2 CALLING Prindle to do actual printing  ==", "_");

    const std::string receipt = SubmissionReceipt(pdfPath);
    ProgramOutcome outcome = runProgram ? runProgram(argv, receipt) : RunProgramAndWait(argv, receipt);
    if (ended) *ended = outcome;
    if (!outcome.started) {
        DebugTrace("=================== Prindle FAILED  =======================", "");
        return false;
    }
    // Prindle exits with the print system's status: anything but 0 means not printed.
    if (outcome.exitCode != 0) {
        DebugTrace("Prindle did not print, exit status:", std::to_string(outcome.exitCode));
        return false;
    }
    if (int job = SubmittedJobId(ReadSmallFile(receipt)); job > 0) DebugTrace("Print job:", std::to_string(job));
    return true;
}

bool CFaxToPrint::FinishPrinted(const HandOff& handOff, const std::string& token, const std::string& printer) {
    const std::string& table = handOff.table;
    const std::string& id = handOff.fileId;
    const std::string& path = handOff.path;
    const std::string key = table + "|" + id;
    // A fax marked before (its hand-off outlived the mark) is in the journal already.
    const bool markedBefore = m_ledger.ProcessedState(table, id) == LedgerAnswer::Yes;
    if (m_ledger.MarkProcessed(table, id) != 1) {
        DebugTrace("Error marking fax as processed, File:", path);
        m_heldMarks.insert(key);
        return false;
    }
    m_heldMarks.erase(key);
    if (!markedBefore) Journal(handOff, printer);
    // A hand-off left behind only makes the next start ask the print system again.
    m_ledger.ClearHandOff(table, id);
    std::remove(SubmissionReceipt(path).c_str());
    MarkFaxRetrieved(token, id);
    if (!path.empty() && std::remove(path.c_str()) != 0) DebugTrace("Could Not Delete File:", path);
    return true;
}

void CFaxToPrint::DropHandOff(const std::string& table, const std::string& id, const std::string& path) {
    m_ledger.ClearHandOff(table, id);
    std::remove(path.c_str());
    std::remove(SubmissionReceipt(path).c_str());
}

bool CFaxToPrint::SettleHandOffs() {
    auto handOffs = m_ledger.HandOffs();
    if (!handOffs) {
        // Without the hand-offs a fax printed before might be printed again.
        DebugTrace("Fax ledger cannot list the print hand-offs, no fax printed in this cycle", "");
        return false;
    }
    bool settled = true;
    for (const HandOff& h : *handOffs) {
        const std::string safeId = EscapeControls(h.fileId);
        const FaxToPrintEntry* owner = nullptr;
        for (const auto& entry : g.g_entries)
            if (EqualsIgnoreCase("TB" + ReplaceAll(entry.token, "-", ""), h.table)) owner = &entry;
        // Its entry was removed: nobody would print or acknowledge it now.
        if (!owner) continue;

        const std::string key = h.table + "|" + h.fileId;
        const bool held = m_heldMarks.count(key) > 0;
        // lp names the job only once the print system has taken all of it, whether or
        // not the print system still lists the job now.
        const int job = held ? 0 : SubmittedJobId(ReadSmallFile(SubmissionReceipt(h.path)));
        JobRecord record = held || job > 0 ? JobRecord::Printed
                           : findPrintJob  ? findPrintJob(h.title)
                                           : JobRecord::Unknown;
        switch (record) {
            case JobRecord::Printed:
                if (!held)
                    g_logFile.WriteLog("Fax handed to the printer before the service stopped" +
                                       (job > 0 ? ", print job " + std::to_string(job) : std::string()) +
                                       ", Fax ID:" + safeId);
                m_undecidedLogged.erase(key);
                if (!FinishPrinted(h, owner->token, owner->printer)) return false;
                continue;
            case JobRecord::Unknown:
                // Printing it again could print it twice: nothing new is printed until
                // the print system answers.
                if (m_undecidedLogged.insert(key).second)
                    g_logFile.WriteLog(
                        "Print system cannot tell whether the fax was printed, nothing printed until it can, "
                        "Fax ID:" +
                        safeId);
                settled = false;
                continue;
            case JobRecord::Incomplete:
                // Its document never arrived whole: it can only be aborted, never printed.
                g_logFile.WriteLog(
                    "Fax was still going to the print system when the service stopped, printing it again, Fax ID:" +
                    safeId);
                if (!cancelIncompleteJobs || !cancelIncompleteJobs(h.title))
                    DebugTrace("Could not cancel the incomplete print job, Fax ID:", safeId);
                break;
            case JobRecord::NotPrinted:
                g_logFile.WriteLog("Fax not printed before the service stopped, printing it again, Fax ID:" + safeId);
                break;
        }
        m_undecidedLogged.erase(key);
        DropHandOff(h.table, h.fileId, h.path);
    }
    return settled;
}

void CFaxToPrint::CheckForPrint() {
    Out("CheckForPrint");
    m_printedWithMoreWaiting = false;
    LoadSettings();
    if (!m_leftoversRemoved) RemoveLeftoverDownloads();
    // A fax handed to the printer earlier is settled before anything else is printed;
    // until it is, entries are still queried but nothing is printed.
    const bool mayPrint = SettleHandOffs();

    for (size_t entryIndex = 0; entryIndex < g.g_entries.size(); ++entryIndex) {
        const FaxToPrintEntry& entry = g.g_entries[entryIndex];
        if (!EntryProblem(entry).empty()) continue;  // logged when the settings were read
        const std::string& token = entry.token;
        std::vector<std::string> numbers = SplitText(entry.faxNumbers, ",");
        std::string queryAddress = UnretrievedFaxesAddress(m_apiBase);

        Out("Calling GetPendingRequests FOR NEXT TOKEN");
        GetPendingRequests(queryAddress, token, entry.savedTime);

        std::string table = "TB" + ReplaceAll(token, "-", "");
        if (m_ledger.CreateTableIfMissing(table) <= 0) {
            DebugTrace("ERROR!!! Skipping all faxes for this token. Could not create table:", TablePrefix(table));
            continue;
        }
        if (!mayPrint) continue;

        for (size_t faxIndex = 0; faxIndex < g.g_pendingFaxes.size(); ++faxIndex) {
            const PendingFax& pending = g.g_pendingFaxes[faxIndex];
            const std::string& id = pending.id;
            DebugTrace(
                "API results - No of Faxes Pending:" + std::string(":") + std::to_string(g.g_pendingFaxes.size()),
                nullptr);

            if (!NumberMatches(entry.faxNumbers, pending.number)) continue;
            if (!entry.IsEnabled()) continue;

            // Printed before, but the service was never told: tell it again rather than
            // print the fax a second time.
            LedgerAnswer processed = m_ledger.ProcessedState(table, id);
            if (processed == LedgerAnswer::Error) {
                DebugTrace("Fax ledger cannot tell whether the fax was printed, skipped:", EscapeControls(id));
                continue;
            }
            if (processed == LedgerAnswer::Yes) {
                DebugTrace("DB shows fax already printed, acknowledging again:", EscapeControls(id));
                MarkFaxRetrieved(token, id);
                continue;
            }

            const std::string seenAt = LedgerTime(m_clock.Now());
            if (m_ledger.AddFaxRow(table, id, seenAt, 0) != 1) {
                DebugTrace("Table:" + TablePrefix(table) + " : Failed to add row for 'FileID':" + EscapeControls(id),
                           nullptr);
                continue;
            }
            DebugTrace("Table:" + TablePrefix(table) + " : Created row for 'FileID':" + EscapeControls(id), nullptr);

            DebugTrace("DBCHK, ensure we've not printed file:", EscapeControls(id));
            m_ledger.FindUnprocessed(table, id);
            if (m_ledger.Results().empty()) {
                DebugTrace("DB shows fax already processed or does not exist in table:", TablePrefix(table));
                Out("No unprocessed faxes ---");
                continue;
            }

            Out("processing faxes ---");
            DebugTrace("Calling DownLoadFax()", "");
            std::string path;
            try {
                path = DownLoadFax(ReceiveFaxBase(m_apiBase), id, token);
            } catch (const std::exception& e) {
                DebugTrace("DownLoadFax() exception", e.what()[0] ? e.what() : "Unknown exception");
            } catch (...) {
                DebugTrace("DownLoadFax() exception", "Unknown exception");
            }

            // An entry whose number text holds no number at all (only commas) names none.
            std::string popup = "New Fax on:" + (numbers.empty() ? std::string() : numbers[0]) + " - Printing";
            if (path.empty()) {
                g_logFile.WriteLog("ERROR:Fax data download failed for Fax ID:" + EscapeControls(id));
                // Retried every cycle (the bound may be raised), but told only once.
                if (m_lastDownloadTooLarge && m_tooLargeNoticed.insert(table + "|" + id).second && showMessage)
                    showMessage("Fax " + EscapeControls(id) + " is too large to be printed");
                continue;
            }

            DebugTrace("Fax downLoaded to:", path);
            // A kept fax is on disk before it is printed or acknowledged: when it cannot
            // be kept it waits at the service for the next cycle.
            std::string kept;
            if (g.g_bKeepFaxes) {
                std::string why;
                kept = KeepFax(path, pending.number, seenAt, &why);
                if (kept.empty()) {
                    std::remove(path.c_str());
                    if (!m_keepFailing) {
                        g_logFile.WriteLog(
                            "Could not keep the received fax as a PDF file (" + why +
                            "), faxes wait at the service until they can be kept, Fax ID:" + EscapeControls(id));
                        if (showMessage) showMessage("Received faxes cannot be kept as PDF files: " + why);
                    }
                    m_keepFailing = true;
                    continue;
                }
                m_keepFailing = false;
                DebugTrace("Fax kept as:", kept);
            }
            if (g.g_bNotify) {
                if (!kept.empty() && showKeptNotice)
                    showKeptNotice(popup, kept);
                else if (showMessage)
                    showMessage(popup);
            }

            DebugTrace("Calling PrintPDF() for DB result", "_");
            // Only the newest download of a fax that fails to print is kept: a printer that
            // stays broken would otherwise leave one more copy behind every cycle.
            const std::string retryKey = table + "|" + id;
            if (auto earlier = m_failedPrintFiles.find(retryKey);
                earlier != m_failedPrintFiles.end() && earlier->second != path) {
                std::remove(earlier->second.c_str());
                m_failedPrintFiles.erase(earlier);
            }
            // The hand-off is on record before Prindle starts, so a run that dies while
            // printing can ask the print system on its next start.
            const HandOff handOff{table,          id,  std::filesystem::path(path).filename().string(), path,
                                  pending.number, kept};
            if (!m_ledger.RecordHandOff(handOff)) {
                DebugTrace("Could not record the print hand-off, File:", path);
                std::remove(path.c_str());
                continue;
            }
            ProgramOutcome outcome;
            if (!PrintPDF(entry.printer, path, &outcome)) {
                DebugTrace("PrintPDF() failed. File:", path);
                m_failedPrintFiles[retryKey] = path;
                // Prindle that ended with a status submitted nothing; one killed by a
                // signal may have, and the print system is asked on the next cycle.
                if (!outcome.started || outcome.exitCode >= 0) {
                    m_ledger.ClearHandOff(table, id);
                    std::remove(SubmissionReceipt(path).c_str());
                }
                continue;
            }
            m_failedPrintFiles.erase(retryKey);
            // A fax whose mark failed waits for the timer: the ledger may need time.
            m_printedWithMoreWaiting = FinishPrinted(handOff, token, entry.printer) &&
                                       (faxIndex + 1 < g.g_pendingFaxes.size() || entryIndex + 1 < g.g_entries.size());
            return;
        }
    }
}

}  // namespace zelto::srv
