// Stand-in for a program that others start (ZeltoUI, ZeltoSpooler): records how it was
// started into $ZELTO_RECORD_FILE, or "launch-record.txt" next to itself, and ends with
// the code in $ZELTO_RECORD_EXIT (0 when unset).
//
// One item per line: "arg " + argument, "env " + NAME=value, "uid ", "gid ",
// "groups " (comma-separated), "cwd ", "sid " (its session leader), "fds " (open
// descriptors above 2), "stdio " (what 0, 1 and 2 point at), "sigblocked " and
// "sigignored " (signal numbers). Line breaks and "%"
// inside values are written as %0A and %25.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system.h"

extern char** environ;

namespace {

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string LinkOf(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string record;
    for (int i = 0; i < argc; ++i) record += "arg " + Escape(argv[i]) + "\n";
    for (char** e = environ; *e; ++e) record += "env " + Escape(*e) + "\n";
    record += "uid " + std::to_string(getuid()) + "\n";
    record += "gid " + std::to_string(getgid()) + "\n";
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr) > 0 ? getgroups(0, nullptr) : 0));
    int n = getgroups(static_cast<int>(groups.size()), groups.data());
    std::string list;
    for (int i = 0; i < n; ++i) list += (i ? "," : "") + std::to_string(groups[static_cast<size_t>(i)]);
    record += "groups " + list + "\n";
    char cwd[PATH_MAX];
    record += "cwd " + Escape(getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    record += "sid " + std::string(getsid(0) == getpid() ? "own" : "inherited") + "\n";
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        int self = dirfd(d);
        while (dirent* entry = readdir(d)) {
            int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd <= 2 || fd == self) continue;
            fds += (fds.empty() ? "" : ",") + std::to_string(fd);
        }
        closedir(d);
    }
    record += "fds " + fds + "\n";
    record +=
        "stdio " + LinkOf("/proc/self/fd/0") + "," + LinkOf("/proc/self/fd/1") + "," + LinkOf("/proc/self/fd/2") + "\n";

    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    std::string blocked, ignored;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&mask, sig) == 1) blocked += (blocked.empty() ? "" : ",") + std::to_string(sig);
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored += (ignored.empty() ? "" : ",") + std::to_string(sig);
    }
    record += "sigblocked " + blocked + "\n";
    record += "sigignored " + ignored + "\n";

    const char* target = std::getenv("ZELTO_RECORD_FILE");
    std::string path = target && *target ? target : platform::ProgramFolder() + "launch-record.txt";
    // Whole or not at all: a test polls for the file.
    if (!platform::ReplaceFileAtomically(path, record)) return 125;
    const char* code = std::getenv("ZELTO_RECORD_EXIT");
    return code ? std::atoi(code) : 0;
}
