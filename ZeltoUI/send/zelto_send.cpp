/*
 * Sends one PDF as a fax from the command line and turns the result into an exit code.
 * RunZeltoSend parses the arguments, reads the settings, resolves address book names, checks the
 * fields and then the document, and only after that submits the fax and records it in the history.
 * Every failure up to that point returns with nothing sent. Problems go to `err`, while `out`
 * carries the help, the version and the service's answer. A document from standard input is first
 * copied to a temporary file that lives until the function returns.
 */
#include "ZeltoUI/send/zelto_send.h"
#include "ZeltoUI/send/zelto_send_options.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "ZeltoUI/print_to_fax/fax_fields.h"
#include "ZeltoUI/print_to_fax/print_server.h"
#include "ZeltoUI/print_to_fax/print_to_fax_startup.h"
#include "common/fax_submission.h"
#include "common/history/fax_history.h"
#include "common/logfile.h"
#include "common/update/build_config.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace zelto::ui {

namespace {

constexpr const char* kProgram = "zelto-send: ";
constexpr const char* kStandardInput = "-";

struct Options {
    // An unset value means the option was not given, so the default from the settings applies.
    // "--from=" sets an empty string instead, which replaces that default.
    std::optional<std::string> to, from, email, subject, name, settings;
    bool highQuality = false, json = false, help = false, version = false;
    std::string file;
};

// The long options: a value slot, or a switch.
struct OptionSpec {
    const char* name;
    // Exactly one of the two member pointers is set in each row: Parse tests `flag` first and
    // otherwise writes through `value`.
    std::optional<std::string> Options::*value;
    bool Options::*flag;
};
// A new option needs a member in Options and a row here; the loop in Parse then handles it
// unchanged.
constexpr OptionSpec kOptions[] = {
    {"to", &Options::to, nullptr},
    {"from", &Options::from, nullptr},
    {"email", &Options::email, nullptr},
    {"subject", &Options::subject, nullptr},
    {"name", &Options::name, nullptr},
    {"settings", &Options::settings, nullptr},
    {"high-quality", nullptr, &Options::highQuality},
    {"json", nullptr, &Options::json},
    {"help", nullptr, &Options::help},
    {"version", nullptr, &Options::version},
};

// "/home/office/Invoice.pdf" gives "Invoice.pdf"; a path without a slash is returned whole.
std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The options, or the reason they cannot be used.
std::optional<Options> Parse(const std::vector<std::string>& args, std::string& problem) {
    Options o;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as files, and so does everything after "--",
        // which lets a file name begin with a dash.
        if (optionsEnded || a == kStandardInput || a.empty() || a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h") {
            o.help = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            problem = "unknown option " + a;
            return std::nullopt;
        }
        size_t eq = a.find('=');
        // For "--from=617" the equals sign is at index 6, so four characters from index 2 give
        // "from". Without one, the rest of the argument is the name.
        std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const OptionSpec* spec = nullptr;
        for (const auto& s : kOptions)
            if (name == s.name) spec = &s;
        if (!spec) {
            problem = "unknown option --" + name;
            return std::nullopt;
        }
        if (spec->flag) {
            if (eq != std::string::npos) {
                problem = "option --" + name + " takes no value";
                return std::nullopt;
            }
            o.*(spec->flag) = true;
        } else if (eq != std::string::npos) {
            o.*(spec->value) = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so "--subject --json" sets the
            // subject to "--json". The increment keeps the loop from reading it again. When an
            // option is repeated, the last value wins.
            o.*(spec->value) = args[++i];
        } else {
            problem = "option --" + name + " needs a value";
            return std::nullopt;
        }
    }
    // Comes before the checks on the file and --to, so that "--help" works alone. An unknown
    // option has already failed in the loop.
    if (o.help || o.version) return o;
    if (files.size() != 1) {
        problem = files.empty() ? "no PDF file given" : "give exactly one PDF file";
        return std::nullopt;
    }
    if (!o.to) {
        problem = "--to is required";
        return std::nullopt;
    }
    o.file = files[0];
    return o;
}

std::string VersionText() {
    Version v = BuildVersion();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
           std::to_string(v.revision);
}

// Why a settings file named on the command line cannot be used; empty when it can.
std::string SettingsProblem(const std::string& path) {
    std::error_code ec;
    // The overload with an error code does not throw. A missing file sets `ec` as well, so the
    // type is tested first to give the plainer message.
    auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    // A folder on the way we may not enter hides whether the file is there: not "no such file".
    if (ec) return "cannot be read (" + ec.message() + ")";
    if (std::filesystem::is_directory(status)) return "is a folder, not a file";
    if (!platform::IsReadableFile(path)) return "cannot be read";
    return {};
}

// Standard input copied to a new private file, removed again when this goes away.
class SpooledInput {
public:
    // Runs on each way out of RunZeltoSend, also when Spool failed halfway through the copy.
    ~SpooledInput() {
        if (!m_path.empty()) platform::RemoveFile(m_path);
    }
    // The reason on failure.
    std::optional<std::string> Spool(std::istream& in) {
        std::string folder = platform::TemporaryFolder();
        std::random_device random;
        // Created exclusively and readable by the owner only; a name taken meanwhile is skipped.
        for (int attempt = 0; attempt < 16 && m_path.empty(); ++attempt) {
            std::string candidate = folder + "zelto-send-" + std::to_string(random()) + ".pdf";
            // The path is stored only after the file was created here, so the destructor cannot
            // remove a file that belongs to someone else.
            if (platform::WriteNewFile(candidate, {}, 0600)) m_path = candidate;
        }
        if (m_path.empty()) return "cannot create a temporary file in " + folder;
        // Opening the existing file again keeps its 0600 permissions.
        std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
        std::string chunk(256 * 1024, '\0');
        while (in && file) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            // Writes what was read, not the whole chunk. Input of 300 KiB comes as 262144 and then
            // 45056 bytes; the short read ends the loop, but only after its bytes are written.
            file.write(chunk.data(), in.gcount());
        }
        // The normal end of input sets the fail bit too, so only bad() tells a real read error.
        if (in.bad()) return std::string("reading standard input failed");
        // Closing flushes the last bytes, so a full disk may show only in the test after this.
        file.close();
        if (!file) return "cannot write the temporary file " + m_path;
        return std::nullopt;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Why the document cannot be sent; empty when it starts like a PDF.
std::string DocumentProblem(const std::string& path) {
    std::error_code ec;
    // Tested first because opening a folder for reading can succeed on Linux. An error in this
    // test is ignored, as the open below then gives the reason.
    if (std::filesystem::is_directory(path, ec)) return "Unable to open the Fax document. (it is a folder)";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string("Unable to open the Fax document. (") + std::strerror(errno) + ")";
    char head[5] = {};
    in.read(head, sizeof head);
    auto got = static_cast<size_t>(in.gcount());
    if (got == 0) return "the file is empty; nothing was sent";
    // The length is compared first, so a file holding only "%PD" is refused. `head` has no
    // terminating zero, hence memcmp with a size.
    if (got < sizeof head || std::memcmp(head, "%PDF-", sizeof head) != 0)
        return "not a PDF document (it does not start with %PDF-); nothing was sent";
    return {};
}

// libcurl's reason without the dialog's "Failed : " prefix.
std::string Reason(const std::string& error) {
    constexpr std::string_view kFailed = "Failed : ";
    if (error.empty()) return "no connection could be set up";
    // rfind from position 0 tests for the prefix alone: "Failed : timed out" becomes "timed out",
    // and other text is returned as it is.
    return error.rfind(kFailed, 0) == 0 ? error.substr(kFailed.size()) : error;
}

}  // namespace

int RunZeltoSend(const std::vector<std::string>& args, const std::string& programFolder, std::istream& in,
                 std::ostream& out, std::ostream& err, bool showProgress) {
    std::string problem;
    auto options = Parse(args, problem);
    if (!options) {
        err << kProgram << problem << " (see zelto-send --help)\n";
        return kSendUsage;
    }
    // Help wins when both --help and --version are given; both count as success.
    if (options->help) {
        out << SendUsageText();
        return kSendAccepted;
    }
    if (options->version) {
        out << "zelto-send " << VersionText() << "\n";
        return kSendAccepted;
    }

    if (options->settings) {
        std::string why = SettingsProblem(*options->settings);
        if (!why.empty()) {
            err << kProgram << "settings file " << *options->settings << ": " << why << "\n";
            return kSendCheckFailed;
        }
    }
    // A file named with --settings is used alone, without the user's file or the one that belongs
    // to the program folder.
    zelto::CIni ini = options->settings ? zelto::CIni(*options->settings)
                                        : zelto::CIni(platform::UserSettingsFile(), SettingsPath(programFolder));
    PrintToFaxSettings settings = ReadPrintToFaxSettings(ini, BuiltInPrintServer());
    if (!settings.printToFax) {
        err << kProgram << "Print to Fax is switched off in the settings (ISPRINTTOFAX); nothing was sent\n";
        return kSendCheckFailed;
    }
    // Set up before the address book and the submission, so that what they log has a place to go.
    SetUpPrintToFaxLog(zelto::g_logFile, platform::UserLogFolder(), platform::SystemClock());

    PrintToFaxFields fields;
    fields.to = *options->to;
    fields.from = options->from.value_or(settings.defaultFrom);
    fields.email = options->email.value_or(settings.defaultEmail);
    fields.subject = options->subject.value_or("");
    fields.reference = std::string(zelto::kDefaultClientReference);
    fields.highQuality = options->highQuality;

    // A name from the address book stands for its number; the book is read only when
    // the To text holds a name.
    if (!ResolveBookNames(fields.to, {}, nullptr)) {
        // Reached when resolving against an empty book failed. A To text of plain numbers never
        // gets here, so a damaged history file cannot stop such a fax.
        std::vector<zelto::BookEntry> book;
        try {
            // The history is open only inside the try block; the entries are kept in `book`.
            zelto::FaxHistory history(zelto::FaxHistory::DefaultFileName());
            book = history.Book();
        } catch (const zelto::HistoryError& e) {
            err << kProgram << "the address book cannot be read: " << e.what() << " Nothing was sent.\n";
            return kSendCheckFailed;
        }
        std::string unknown;
        // Now with the real book; `unknown` receives the text for the message if a name still
        // cannot be resolved.
        auto resolved = ResolveBookNames(fields.to, book, &unknown);
        if (!resolved) {
            err << kProgram << unknown << "; nothing was sent\n";
            return kSendCheckFailed;
        }
        fields.to = *resolved;
    }

    // Runs on the resolved numbers, and before standard input is read, so a bad field fails
    // without waiting for the document.
    FieldCheck check = CheckPrintToFaxFields(settings.token, fields);
    if (!check.ok) {
        err << kProgram << check.message << "\n";
        return kSendCheckFailed;
    }

    // Standard input is spooled to a file first, so that the request's length is
    // known before it starts and the document can be checked like any other.
    bool fromInput = options->file == kStandardInput;
    // Messages use this name, so that the user does not see the path of the temporary file.
    std::string shownName = fromInput ? "standard input" : options->file;
    // Declared outside the block below, because the temporary file must still exist when SubmitFax
    // reads it.
    SpooledInput spooled;
    if (fromInput) {
        if (auto why = spooled.Spool(in)) {
            err << kProgram << shownName << ": " << *why << "\n";
            return kSendCheckFailed;
        }
    }
    const std::string& path = fromInput ? spooled.Path() : options->file;
    if (std::string why = DocumentProblem(path); !why.empty()) {
        err << kProgram << shownName << ": " << why << "\n";
        return kSendCheckFailed;
    }

    // Without --name, standard input is sent as "document" and a file under its base name. The
    // numbers are those the field check returned.
    zelto::FaxSubmission submission = BuildFaxSubmission(
        settings.token, settings.printServer, path,
        options->name.value_or(fromInput ? "document" : BaseName(options->file)), fields, check.numbers);
    submission.echo = false;
    // -1 means that no progress was shown. It makes the first report print even at 0%, and tells
    // below whether the progress line needs ending.
    int lastPercent = -1;
    if (showProgress) {
        // Captures by reference; both variables outlive the SubmitFax call.
        submission.progress = [&err, &lastPercent](uint64_t done, uint64_t total) {
            // Multiplied first: 512 of 2048 bytes gives 25, while dividing first would give 0. An
            // unknown total of 0 shows 0% instead of dividing by zero.
            int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                err << "\rUploading: " << percent << "%" << std::flush;
            }
            return true;
        };
    }
    zelto::SubmissionResult result = zelto::SubmitFax(submission);
    // A history that cannot be written is in the log; the fax's own outcome still counts.
    zelto::RecordSentFax(submission, result, 0, "zelto-send");
    if (lastPercent >= 0) err << "\n";
    // With --json the raw answer is printed whatever the outcome, so a refusal can be parsed too;
    // its message still goes to `err` below.
    if (options->json && !result.response.empty()) out << result.response << "\n";

    switch (result.outcome) {
        case zelto::SubmissionOutcome::Accepted:
            if (!options->json) out << result.message << "\n";
            return kSendAccepted;
        // The file passed the earlier check but could not be read for sending, so it shares that
        // check's exit code.
        case zelto::SubmissionOutcome::DocumentUnreadable:
            err << kProgram << shownName << ": " << result.message << "\n";
            return kSendCheckFailed;
        case zelto::SubmissionOutcome::TransportFailure:
            err << kProgram << "the fax service at " << settings.printServer
                << " could not be reached: " << Reason(result.message) << "; the fax was not sent\n";
            return kSendTransportFailed;
        // Has its own exit code because the fax may have gone out: a script that simply retries
        // could send it twice.
        case zelto::SubmissionOutcome::AnswerMissing:
            err << kProgram << result.message << "\n";
            return kSendMayBeSent;
        // An empty answer is reported in its own words but returns the same code as a refusal.
        case zelto::SubmissionOutcome::NoAnswer:
            err << kProgram << "the fax service sent an empty answer: " << result.message << "\n";
            return kSendRejected;
        case zelto::SubmissionOutcome::Rejected:
            err << kProgram << "the fax service did not accept the fax: "
                << (result.message.empty() ? std::string("no reason given") : result.message) << "\n";
            return kSendRejected;
    }
    // Reached only for a value without a case. With no default label, compilers can warn when a
    // new outcome is not handled.
    return kSendRejected;
}

}  // namespace zelto::ui
