// CUPS backend of the "Zelto Fax Printer". CUPS hands it each job as PDF; it keeps the
// document as the installation folder's "Xtra/SampleOut.pdf" and runs ZeltoSpooler
// while the job is still printing, waiting for it. The queue's device URI names the
// installation folder (zelto:/opt/zelto/). It runs as root (file mode 0700, owner root)
// so that ZeltoSpooler can start the client in the printing user's session.
#include <cups/backend.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZeltoSpooler/exit_codes.h"
#include "platform/posix/posix_util.h"
#include "platform/process.h"
#include "platform/system.h"
#include "printer/cups/device_uri.h"

namespace zelto::printer {
namespace {

using platform::posix::WriteAllToFd;

// Copies the job into `target` through a private temporary file, so that the target is
// either the whole new document or not replaced at all. Only a PDF is accepted.
bool StoreDocument(int in, const std::string& target, std::string& error) {
    std::string tmpl = target + ".XXXXXX";
    int out = mkstemp(tmpl.data());  // mode 0600: the document is the printing user's business
    if (out < 0) {
        error = "Cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    bool checked = false;
    std::string head;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("Cannot read the job: ") + std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        if (!checked) {
            head.append(buf, static_cast<size_t>(std::min<ssize_t>(n, 5 - static_cast<ssize_t>(head.size()))));
            if (head.size() == 5) {
                checked = true;
                if (head != "%PDF-") {
                    error = "The job did not arrive as a PDF document";
                    ok = false;
                    break;
                }
            }
        }
        if (!WriteAllToFd(out, buf, static_cast<size_t>(n))) {
            error = "Cannot write " + target + ": " + std::strerror(errno);
            ok = false;
            break;
        }
    }
    if (ok && !checked) {
        error = "The job did not arrive as a PDF document";
        ok = false;
    }
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (ok && rename(tmpl.c_str(), target.c_str()) != 0) {
        error = "Cannot write " + target + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(tmpl.c_str());
        if (error.empty()) error = "Cannot write " + target;
    }
    return ok;
}

}  // namespace
}  // namespace zelto::printer

int main(int argc, char* argv[]) {
    using namespace zelto::printer;
    if (argc == 1) {
        // Device discovery: nothing to offer, the URI is made by the installer.
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    const char* uri = std::getenv("DEVICE_URI");
    auto folder = InstallFolderFromUri(uri ? uri : "");
    if (!folder) {
        std::fprintf(stderr, "ERROR: The device URI must name the installation folder, as in zelto:/opt/zelto/\n");
        return CUPS_BACKEND_STOP;
    }
    BackendPaths paths = FormBackendPaths(*folder);
    if (!platform::IsExecutableFile(paths.spooler)) {
        // The suite is not (or no longer) installed there: every job would fail the same
        // way. Stopping the queue keeps the job until the installation is in place.
        std::fprintf(stderr, "ERROR: No ZeltoSpooler at %s: the installation folder is missing or incomplete\n",
                     paths.spooler.c_str());
        return CUPS_BACKEND_STOP;
    }

    // We run as root: a folder on the way that another user can change would let that
    // user swap in a program of their own. The queue stops and the job waits.
    if (std::string why = platform::WhyOthersCanChange(paths.spooler); !why.empty()) {
        std::fprintf(stderr,
                     "ERROR: ZeltoSpooler is not run: %s (the installation folder and every folder above it must "
                     "belong to root and be writable by root alone)\n",
                     why.c_str());
        return CUPS_BACKEND_STOP;
    }

    int in = STDIN_FILENO;
    if (argc == 7) {
        in = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            std::fprintf(stderr, "ERROR: Cannot open the job file: %s\n", std::strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
    }
    std::string error;
    bool stored = StoreDocument(in, paths.sampleOut, error);
    if (in != STDIN_FILENO) close(in);
    if (!stored) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return CUPS_BACKEND_FAILED;
    }

    std::fprintf(stderr, "INFO: Handing the document to ZeltoSpooler\n");
    // The job and the user cupsd authenticated, as cupsd handed them to us: the spooler
    // takes the job's user from here, never from a name the client put into the job.
    const std::string jobId = argv[1];
    const std::string user = argv[2];
    setenv(zelto::spooler::kJobIdVariable, jobId.c_str(), 1);
    setenv(zelto::spooler::kJobUserVariable, user.c_str(), 1);
    platform::SpawnOptions options;
    options.workingFolder = paths.spoolerFolder;
    int code = platform::RunAndWait({paths.spooler}, options);
    // The spooler has made the user's copy, or none: the document is kept nowhere else.
    platform::RemoveFile(paths.sampleOut);
    switch (code) {
        case zelto::spooler::kExitStarted:
            return CUPS_BACKEND_OK;
        case zelto::spooler::kExitKeepForUser:
            // Held, not dropped: the user releases it once logged on to a desktop. Only a
            // message at error level stays the held job's status (lpstat -l); it names no
            // user, as the printer's own status shows it to everyone.
            std::fprintf(stderr,
                         "ERROR: Held: no desktop session of the job's user to open Print to Fax in. Once logged on, "
                         "release it with: lp -i %s -H resume\n",
                         jobId.c_str());
            return CUPS_BACKEND_HOLD;
        case zelto::spooler::kExitRefused:
            std::fprintf(stderr,
                         "ERROR: Print to Fax refused the job: whose it is cannot be told, or its user cannot "
                         "receive it (the spooler's log says why)\n");
            return CUPS_BACKEND_FAILED;
        default:
            std::fprintf(stderr, "ERROR: ZeltoSpooler (%s) ended with code %d\n", paths.spooler.c_str(), code);
            return CUPS_BACKEND_FAILED;
    }
}
