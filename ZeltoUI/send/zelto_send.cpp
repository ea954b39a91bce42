#include "ZeltoUI/send/zelto_send.h"

#include <optional>

#include "ZeltoUI/print_to_fax/fax_fields.h"
#include "ZeltoUI/print_to_fax/print_server.h"
#include "ZeltoUI/print_to_fax/print_to_fax_startup.h"
#include "common/fax_submission.h"
#include "common/logfile.h"
#include "platform/clock.h"
#include "platform/folders.h"

namespace zelto::ui {

namespace {

constexpr const char* kUsage =
    "Usage: zelto-send --to NUMBERS [options] FILE.pdf\n"
    "\n"
    "Sends a PDF as a fax through the Zelto fax service, with the same checks and the\n"
    "same request as the Print-to-Fax dialog.\n"
    "\n"
    "  --to NUMBERS      destination fax numbers with country code, separated by \";\"\n"
    "  --from NUMBER     sender fax number (default DEFAULT_FROM_FAX_NO of the settings)\n"
    "  --email ADDRESS   confirmation e-mail address (default DEFAULT_EMAIL)\n"
    "  --subject TEXT    subject of the fax\n"
    "  --high-quality    send in high quality (additional cost applies)\n"
    "  --name DOCNAME    document name sent to the service (default: the file's name)\n"
    "  --settings PATH   Settings.ini to read TOKEN and HTTP_PRINT_SERVER from\n"
    "                    (default: the user's settings over Settings.ini beside\n"
    "                    this program)\n"
    "  --help            this text\n"
    "\n"
    "Exit codes: 0 accepted (the reference is printed), 1 a check failed or the file\n"
    "cannot be read, 2 wrong command line, 3 the service could not be reached,\n"
    "4 the service did not accept the fax.\n";

struct Options {
    std::optional<std::string> to, from, email, subject, name, settings;
    bool highQuality = false;
    std::string file;
};

std::string BaseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The options, or the reason they cannot be used.
std::optional<Options> Parse(const std::vector<std::string>& args, std::string& problem) {
    Options o;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= args.size()) {
                problem = a + " needs a value";
                return false;
            }
            slot = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--to")
            ok = value(o.to);
        else if (a == "--from")
            ok = value(o.from);
        else if (a == "--email")
            ok = value(o.email);
        else if (a == "--subject")
            ok = value(o.subject);
        else if (a == "--name")
            ok = value(o.name);
        else if (a == "--settings")
            ok = value(o.settings);
        else if (a == "--high-quality")
            o.highQuality = true;
        else if (a == "--")
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()), i = args.size();
        else if (a.size() > 1 && a[0] == '-') {
            problem = "unknown option " + a;
            return std::nullopt;
        } else
            files.push_back(a);
        if (!ok) return std::nullopt;
    }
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

}  // namespace

int RunZeltoSend(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                 std::ostream& err, bool showProgress) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            out << kUsage;
            return kSendAccepted;
        }
    std::string problem;
    auto options = Parse(args, problem);
    if (!options) {
        err << "zelto-send: " << problem << "\n\n" << kUsage;
        return kSendUsage;
    }

    zelto::CIni ini = options->settings ? zelto::CIni(*options->settings)
                                        : zelto::CIni(platform::UserSettingsFile(), SettingsPath(programFolder));
    PrintToFaxSettings settings = ReadPrintToFaxSettings(ini, BuiltInPrintServer());
    SetUpPrintToFaxLog(zelto::g_logFile, platform::UserLogFolder(), platform::SystemClock());

    PrintToFaxFields fields;
    fields.to = *options->to;
    fields.from = options->from.value_or(settings.defaultFrom);
    fields.email = options->email.value_or(settings.defaultEmail);
    fields.subject = options->subject.value_or("");
    fields.reference = std::string(zelto::kDefaultClientReference);
    fields.highQuality = options->highQuality;

    FieldCheck check = CheckPrintToFaxFields(settings.token, fields);
    if (!check.ok) {
        err << check.message << "\n";
        return kSendCheckFailed;
    }

    zelto::FaxSubmission submission =
        BuildFaxSubmission(settings.token, settings.printServer, options->file,
                           options->name.value_or(BaseName(options->file)), fields, check.numbers);
    int lastPercent = -1;
    if (showProgress) {
        submission.progress = [&err, &lastPercent](uint64_t done, uint64_t total) {
            int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                err << "\rUploading: " << percent << "%" << std::flush;
            }
            return true;
        };
    }
    zelto::SubmissionResult result = zelto::SubmitFax(submission);
    if (lastPercent >= 0) err << "\n";

    switch (result.outcome) {
        case zelto::SubmissionOutcome::Accepted:
            out << result.message << "\n";
            return kSendAccepted;
        case zelto::SubmissionOutcome::DocumentUnreadable:
            err << result.message << "\n";
            return kSendCheckFailed;
        case zelto::SubmissionOutcome::TransportFailure:
            err << (result.message.empty() ? std::string("The fax service could not be reached.") : result.message)
                << "\n";
            return kSendTransportFailed;
        case zelto::SubmissionOutcome::NoAnswer:
        case zelto::SubmissionOutcome::Rejected:
            err << (result.message.empty() ? std::string("The fax service did not accept the fax.") : result.message)
                << "\n";
            return kSendRejected;
    }
    return kSendRejected;
}

}  // namespace zelto::ui
