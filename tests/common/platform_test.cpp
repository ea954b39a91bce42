/*
 * Runs the platform layer against the real operating system: programs, locks, files, terminals and
 * folders are made for real and then inspected through independent system calls. Work files go
 * into a TempDir. Where a test needs another holder, a lowered limit, a different user or a
 * replaced standard error, it forks a child, which ends through _exit with a small code as its
 * verdict and sends any text back through a pipe. Folder tests change environment variables
 * through ScopedEnv, which restores them at the end of its scope, so the order of the tests does
 * not matter to them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/system.h"
#include "temp_dir.h"

namespace {

TEST(Process, ArgumentsReachTheProgramUnchangedAndTheExitCodeComesBack) {
    TempDir dir;
    // Shell metacharacters in an argument must stay plain text.
    const std::string arg = "a b;$(touch " + (dir / "pwned") + ")\"'";
    // The word "sh" fills $0, so arg arrives as $1 and the output path as $2. The shell expands
    // "$1" once and does not parse the result again, which is why the $(touch ...) inside it stays
    // text. Exit code 3 cannot be mistaken for an ordinary success or a general shell error.
    int code = platform::RunAndWait({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"; exit 3", "sh", arg, dir / "out"});
    EXPECT_EQ(code, 3);
    EXPECT_EQ(ReadAll(dir / "out"), arg);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    platform::SpawnOptions opts;
    opts.workingFolder = dir.path();
    opts.environment = std::vector<std::string>{"ZELTO_X=42"};
    // The && makes exit code 0 depend on the variable having arrived. The name "here" is relative,
    // so the file turns up below dir only if the working folder was already changed when the shell
    // opened it.
    EXPECT_EQ(platform::RunAndWait({"/bin/sh", "-c", "[ \"$ZELTO_X\" = 42 ] && pwd > here", "sh"}, opts), 0);
    EXPECT_EQ(ReadAll(dir / "here"), dir.path() + "\n");
}

TEST(Process, MissingProgramAndKilledProgramAreFailures) {
    // A program that cannot be started is reported to the caller at once, as pid -1 with a text
    // naming the path, not later as the exit code of a child.
    auto r = platform::Spawn({"/nonexistent/program"});
    EXPECT_EQ(r.pid, -1);
    EXPECT_NE(r.error.find("/nonexistent/program"), std::string::npos);
    // $$ is the shell's own pid, so the shell kills itself. A death by signal has no exit code; -1
    // lies outside 0 to 255 and so cannot be confused with a code the program chose.
    EXPECT_EQ(platform::RunAndWait({"/bin/sh", "-c", "kill -9 $$"}), -1);
}

TEST(Process, ListShowsOurOwnProgram) {
    auto list = platform::ListProcesses();
    // The list covers the whole machine and changes all the time, so the one entry that can be
    // relied on is looked up by our own pid.
    auto self = std::find_if(list.begin(), list.end(), [](const auto& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    std::string exe = platform::ExecutablePath();
    // Only the last path component is compared: "/a/b/prog" gives "prog". Without a slash, npos +
    // 1 wraps to 0 and the whole string is used.
    EXPECT_EQ(self->name, exe.substr(exe.rfind('/') + 1));
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstDies) {
    // The pid in the name keeps two test runs on the same machine from refusing each other the
    // lock.
    const std::string name = "test" + std::to_string(getpid()) + "OnMSGZelto";
    auto first = platform::InstanceLock::TryAcquire(name);
    ASSERT_TRUE(first);
    // Another process is refused while we hold it.
    pid_t child = fork();
    // The child leaves through _exit, so its inherited copy of first is not destroyed there and
    // the test framework's exit handlers do not run twice. Code 1 means it got the lock, 2 that it
    // was refused with a text, 0 that it was refused without one, which is the expected answer.
    if (child == 0) {
        std::string refusal;
        auto lock = platform::InstanceLock::TryAcquire(name, &refusal);
        // Held by another is no refusal of the lock folder.
        _exit(lock ? 1 : refusal.empty() ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Destroying the holder is what frees the name. It has to happen before the next line, which
    // asks for the same name from the same process.
    first.reset();
    EXPECT_TRUE(platform::InstanceLock::TryAcquire(name));
}

TEST(Process, StandardOutputGoesToANewPrivateFile) {
    TempDir dir;
    const std::string out = dir / "out.txt";
    auto started = platform::SpawnWithOutput({"/bin/sh", "-c", "echo request id is Q-12 and more"}, out);
    ASSERT_GT(started.pid, 0);
    // The output is complete only once the program has ended, so the wait must come before the
    // file is read.
    EXPECT_EQ(platform::WaitForExit(started.pid), 0);
    EXPECT_EQ(ReadAll(out), "request id is Q-12 and more\n");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // st_mode also carries the file type, so only the permission bits are compared. 0600 leaves
    // group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An existing file holds only the new output.
    started = platform::SpawnWithOutput({"/bin/sh", "-c", "echo Q-13"}, out);
    ASSERT_GT(started.pid, 0);
    EXPECT_EQ(platform::WaitForExit(started.pid), 0);
    // The second text is shorter on purpose. Had the old content been kept, the five new bytes
    // would replace only "reque" and the file would read "Q-13", a line end and then "st id is
    // Q-12 and more".
    EXPECT_EQ(ReadAll(out), "Q-13\n");
    // A link in its place is not followed: the program does not start.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    started = platform::SpawnWithOutput({"/bin/sh", "-c", "echo x"}, dir / "link");
    EXPECT_EQ(started.pid, -1);
    // The link's target did not exist before, so opening through the link would have created it.
    // Its absence shows that the refusal came before anything was written.
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(InstanceLock, LockOnAFileIsRefusedToASecondHolderAndSaysSo) {
    TempDir dir;
    const std::string path = dir / "ledger.lock";
    // Starts as true so that the later check for false proves the successful call wrote to it.
    bool heldElsewhere = true;
    auto first = platform::InstanceLock::TryAcquireFile(path, &heldElsewhere);
    ASSERT_TRUE(first);
    EXPECT_FALSE(heldElsewhere);
    pid_t child = fork();
    if (child == 0) {
        bool held = false;
        auto second = platform::InstanceLock::TryAcquireFile(path, &held);
        // Both halves are needed for 0: no lock was handed out, and the flag, which started as
        // false, was set to name another holder as the cause.
        _exit(!second && held ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A file that cannot be made is no lock, and nobody else holds it.
    EXPECT_FALSE(platform::InstanceLock::TryAcquireFile(dir / "missing/ledger.lock", &heldElsewhere));
    EXPECT_FALSE(heldElsewhere);
    first.reset();
    // After the reset the same path can be locked again although the lock file may still lie
    // there: what counts is the holder, not the presence of the file. The flag argument can be
    // left out.
    EXPECT_TRUE(platform::InstanceLock::TryAcquireFile(path));
}

TEST(FileAccess, ReadableAndExecutableFollowTheFilesPermissions) {
    TempDir dir;
    WriteAll(dir / "plain", "text");
    WriteAll(dir / "program", "#!/bin/sh\n");
    WriteAll(dir / "locked", "secret");
    ASSERT_EQ(chmod((dir / "plain").c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir / "program").c_str(), 0755), 0);
    // Mode 0 takes every permission away, even from the owner. Only root still reads such a file,
    // hence the expected value that depends on the effective user.
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "program", dir / "link");
    const bool root = geteuid() == 0;  // root reads anything, but runs only what has an x bit

    struct Case {
        const char* name;
        bool readable;
        bool executable;
    };
    // A folder usually has read and x bits too, so its two false values demand a look at the file
    // type and not just at the permissions. The link gets the answers of the program it leads to.
    const Case cases[] = {
        {"plain", true, false},    {"program", true, true},  {"locked", root, false},
        {"missing", false, false}, {"folder", false, false}, {"link", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsReadableFile(dir / c.name), c.readable) << c.name;
        EXPECT_EQ(platform::IsExecutableFile(dir / c.name), c.executable) << c.name;
    }
}

TEST(NewFile, IsMadeOnlyWhereNothingHasTheName) {
    TempDir dir;
    WriteAll(dir / "taken", "someone else's");
    WriteAll(dir / "target", "target");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    // The two links differ in what they lead to. A creating open that followed this one would
    // succeed and make "nowhere", so a mere test whether the target exists would not be enough to
    // refuse it.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    std::filesystem::create_directory(dir / "folder");

    using Opened = platform::NewFile::Opened;
    // NameTaken means that something already has the name, whatever its type; Failed covers other
    // causes, here a missing parent folder.
    struct Case {
        const char* name;
        Opened expected;
    } cases[] = {
        {"fresh", Opened::Created},      {"taken", Opened::NameTaken},  {"link", Opened::NameTaken},
        {"dangling", Opened::NameTaken}, {"folder", Opened::NameTaken}, {"missing/fresh", Opened::Failed},
    };
    for (const auto& c : cases) {
        platform::NewFile file;
        EXPECT_EQ(file.Create(dir / c.name, 0600), c.expected) << c.name;
        EXPECT_EQ(file.IsOpen(), c.expected == Opened::Created) << c.name;
        // An object whose Create did not succeed must stay usable without harm: Write returns
        // false, and Error still has a text to show to the user.
        if (c.expected != Opened::Created) {
            EXPECT_FALSE(file.Write("fax")) << c.name;
            EXPECT_FALSE(file.Error().empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(file.Write("%PDF-1.4 ")) << c.name;
        // The second write continues after the first, so the file ends up as "%PDF-1.4 fax".
        EXPECT_TRUE(file.Write("fax")) << c.name;
        // Without Keep the file would be removed when the object goes out of scope at the end of
        // this round, and the check of its content after the loop would find nothing.
        EXPECT_TRUE(file.Keep()) << c.name;
    }
    EXPECT_EQ(ReadAll(dir / "fresh"), "%PDF-1.4 fax");
    struct stat st {};
    // lstat looks at the entry itself, so a link in this place would show its own mode instead of
    // that of its target. The mask 07777 also covers the set-id and sticky bits.
    ASSERT_EQ(lstat((dir / "fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing that was there was written through or replaced.
    EXPECT_EQ(ReadAll(dir / "taken"), "someone else's");
    EXPECT_EQ(ReadAll(dir / "target"), "target");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(NewFile, UnfinishedFileIsRemoved) {
    TempDir dir;
    {
        // The inner block matters: dropped is neither kept nor discarded, so its file has to
        // vanish when the object is destroyed at the closing brace.
        platform::NewFile dropped;
        ASSERT_EQ(dropped.Create(dir / "dropped", 0600), platform::NewFile::Opened::Created);
        ASSERT_TRUE(dropped.Write("part"));
        platform::NewFile discarded;
        ASSERT_EQ(discarded.Create(dir / "discarded", 0600), platform::NewFile::Opened::Created);
        ASSERT_TRUE(discarded.Write("part"));
        discarded.Discard();
        EXPECT_FALSE(std::filesystem::exists(dir / "discarded"));
        // The unfinished file is visible while its object lives. This makes the later check for
        // its absence speak about the destructor and not about a file that was never there.
        EXPECT_TRUE(std::filesystem::exists(dir / "dropped"));
        platform::NewFile kept;
        ASSERT_EQ(kept.Create(dir / "kept", 0600), platform::NewFile::Opened::Created);
        ASSERT_TRUE(kept.Write("whole"));
        ASSERT_TRUE(kept.Keep());
        kept.Discard();  // a kept file is no longer the object's to remove
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "dropped"));
    EXPECT_EQ(ReadAll(dir / "kept"), "whole");
}

// A write the system refuses halfway, as on a full disk: the file-size limit makes
// writes past it fail. Runs in a child, where the limit stays.
TEST(NewFile, RefusedWriteIsReportedWithTheSystemsReason) {
    TempDir dir;
    const std::string path = dir / "fax.pdf";
    // The pipe carries the error text out of the child; the exit code alone could only say that
    // something failed.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The default action of SIGXFSZ ends the process. Ignored, the signal lets the write
        // return with EFBIG, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered along with the soft one, and an ordinary user cannot raise it
        // again. That is why the test program itself must not set it.
        rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        platform::NewFile file;
        if (file.Create(path, 0600) != platform::NewFile::Opened::Created) _exit(3);
        // The first 3000 bytes fit below 4096. The second block would end at 6000, so at most 1096
        // of its bytes can be stored before the system refuses the rest, and Write has to report
        // the whole block as failed.
        bool wrote = file.Write(std::string(3000, 'x')) && file.Write(std::string(3000, 'y'));
        // The text is copied before Discard, so nothing done while removing the file can change
        // what is reported. The size limit concerns regular files and does not touch the pipe.
        std::string error = file.Error();
        ssize_t ignored = write(pipeFds[1], error.data(), error.size());
        (void)ignored;
        // _exit runs no destructors, so the half-written file has to be removed by an explicit
        // call.
        file.Discard();
        _exit(wrote ? 4 : 0);
    }
    // The parent must give up its own writing end. Otherwise the read loop would never see the end
    // of the data and would wait forever.
    close(pipeFds[1]);
    std::string error;
    char buf[256];
    // Reads until the child has closed its end. This comes before waitpid, so a child with much to
    // write could not get stuck on a full pipe while the parent waits for it.
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) error.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(error, std::strerror(EFBIG));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Runs StandardErrorIsTerminal in a child whose standard error is `fd`: 1 for true, 0 for false.
int TerminalAnswerWithStandardErrorOn(int fd) {
    // Standard error is replaced in a child so that the test program keeps its own for messages.
    pid_t child = fork();
    if (child == 0) {
        if (dup2(fd, STDERR_FILENO) < 0) _exit(2);
        _exit(platform::StandardErrorIsTerminal() ? 1 : 0);
    }
    int status = 0;
    // -1 stands for no answer at all, as when the fork failed or the child died by a signal. With
    // 2 for a failed dup2, neither case can pass for true or false.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Terminal, OnlyATerminalOnStandardErrorCounts) {
    // /dev/null is a character device just as a terminal is, so looking only at the device type
    // would give the wrong answer here.
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    EXPECT_EQ(TerminalAnswerWithStandardErrorOn(devNull), 0);
    close(devNull);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(TerminalAnswerWithStandardErrorOn(pipeEnds[1]), 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program.
    // grantpt and unlockpt have to succeed before the other end can be opened.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        GTEST_SKIP() << "no pseudo terminal on this machine";
    }
    // The terminal's own end is opened while the master stays open; both are closed only after the
    // child has answered.
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    EXPECT_EQ(TerminalAnswerWithStandardErrorOn(terminal), 1);
    close(terminal);
    close(master);
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
public:
    void Set(const char* name, const std::string& value) {
        // The old value has to be noted before setenv replaces it.
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    ~ScopedEnv() {
        // Newest first, because one name may be set several times. If TMPDIR was unset and then
        // became "/var/tmp/x" and "", the saved values are none and "/var/tmp/x". Going backwards
        // puts "/var/tmp/x" back and then unsets it; going forwards would leave "/var/tmp/x"
        // behind.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    void Remember(const char* name) {
        const char* v = getenv(name);
        // The value is copied, since the pointer from getenv may no longer hold after the next
        // setenv. An empty optional means the variable was not set, which is different from set to
        // an empty text.
        m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    // 0xFFFF is larger than any value the mask 07777 can leave, so a missing path fails every
    // comparison with a real mode. Links are not followed.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

TEST(UserFolders, EachFolderFollowsTheEnvironmentAndIsTheUsersAlone) {
    TempDir dir;
    // The base for all expected paths, with a slash at the end; $HOME itself is the folder "home"
    // below it.
    const std::string home = dir.path() + "/";
    struct Case {
        const char* name;
        bool xdg;
        bool dataRoot;
        const char* settings;
        const char* logs;
        const char* data;
    } cases[] = {
        {"home only", false, false, "home/.config/zelto/Settings.ini", "home/.local/state/zelto/LOG/",
         "home/.local/share/zelto/"},
        {"xdg variables", true, false, "cfg/zelto/Settings.ini", "state/zelto/LOG/", "data/zelto/"},
        {"data root wins", true, true, "root/Zelto/Settings.ini", "root/Zelto/LOG/", "root/Zelto/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, so every case starts from the outer environment and leaves
        // nothing for the next one.
        ScopedEnv env;
        env.Set("HOME", home + "home");
        if (c.xdg) {
            env.Set("XDG_CONFIG_HOME", home + "cfg");
            env.Set("XDG_STATE_HOME", home + "state");
            env.Set("XDG_DATA_HOME", home + "data");
        } else {
            // The variables are removed and not just left alone, since the account running the
            // tests may have them set. In the last case they stay set, to show that the data root
            // goes before them.
            env.Unset("XDG_CONFIG_HOME");
            env.Unset("XDG_STATE_HOME");
            env.Unset("XDG_DATA_HOME");
        }
        if (c.dataRoot)
            env.Set("ZELTO_DATA_ROOT", home + "root");
        else
            env.Unset("ZELTO_DATA_ROOT");

        EXPECT_EQ(platform::UserSettingsFile(), home + c.settings);
        EXPECT_EQ(platform::UserLogFolder(), home + c.logs);
        EXPECT_EQ(platform::UserDataFolder(), home + c.data);
        EXPECT_EQ(platform::UserFilesFolder(), home + c.data + "Files/");
        std::string settingsFolder = platform::UserSettingsFile();
        // Cuts at the last slash: ".../zelto/Settings.ini" becomes ".../zelto". The test makes
        // none of these folders, so asking for the paths must have created them; otherwise ModeOf
        // would answer 0xFFFF.
        settingsFolder.resize(settingsFolder.rfind('/'));
        for (const std::string& folder : {settingsFolder, platform::UserLogFolder(), platform::UserFilesFolder()})
            EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    }
}

TEST(UserFolders, TemporaryFolderFollowsTmpdir) {
    ScopedEnv env;
    env.Set("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(platform::TemporaryFolder(), "/var/tmp/x/");
    // An empty TMPDIR counts as unset. Taken literally it would give "/", the root folder.
    env.Set("TMPDIR", "");
    EXPECT_EQ(platform::TemporaryFolder(), "/tmp/");
    env.Unset("TMPDIR");
    EXPECT_EQ(platform::TemporaryFolder(), "/tmp/");
}

TEST(UserFolders, RelativeXdgValuesAreIgnored) {
    TempDir dir;
    ScopedEnv env;
    env.Unset("ZELTO_DATA_ROOT");
    env.Set("HOME", dir.path());
    // A relative value would make the folder depend on where the program was started, so the
    // default below $HOME is expected instead.
    env.Set("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(platform::UserLogFolder(), dir.path() + "/.local/state/zelto/LOG/");
}

TEST(UserFolders, SystemFoldersMoveBelowTheDataRoot) {
    ScopedEnv env;
    env.Unset("ZELTO_DATA_ROOT");
    EXPECT_EQ(platform::SpoolFolder(), "/var/spool/zelto/");
    EXPECT_EQ(platform::SystemLogFolder(), "/var/log/zelto/");
    env.Set("ZELTO_DATA_ROOT", "/x/root");
    EXPECT_EQ(platform::SpoolFolder(), "/x/root/spool/");
    // The system log gets a folder of its own below the data root, apart from the "Zelto/LOG/" of
    // the user, so the two do not mix when both move there.
    EXPECT_EQ(platform::SystemLogFolder(), "/x/root/ZeltoSpooler/LOG/");
}

TEST(UserFolders, DocumentsFolderFollowsUserDirsAndTheDataRoot) {
    TempDir dir;
    const std::string home = dir.path() + "/";
    const struct {
        const char* name;
        const char* userDirs;  // nullptr: no user-dirs.dirs
        bool dataRoot;
        const char* folder;
    } cases[] = {
        {"no user-dirs", nullptr, false, "home/Documents/"},
        {"below home", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", false, "home/Docs/"},
        {"home itself is no documents folder", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", false, "home/Documents/"},
        {"relative is ignored", "XDG_DOCUMENTS_DIR=\"Docs\"\n", false, "home/Documents/"},
        {"data root wins", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", true, "root/Documents/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env;
        env.Set("HOME", home + "home");
        // Each case has its own configuration folder, named after the case, so it cannot pick up
        // the user-dirs.dirs of an earlier one. In the first case not even the folder exists.
        env.Set("XDG_CONFIG_HOME", home + c.name);
        if (c.userDirs) {
            std::filesystem::create_directories(home + c.name);
            WriteAll(home + c.name + "/user-dirs.dirs", c.userDirs);
        }
        if (c.dataRoot)
            env.Set("ZELTO_DATA_ROOT", home + "root");
        else
            env.Unset("ZELTO_DATA_ROOT");
        EXPECT_EQ(platform::UserDocumentsFolder(), home + c.folder);
        // Nobody else makes the folder here, so it exists only because the call above created it.
        // The order of the two checks therefore matters.
        EXPECT_TRUE(std::filesystem::is_directory(home + c.folder));
    }
}

TEST(UserFolder, MissingLevelsArePrivateAndAnExistingFolderIsUsedAsItIs) {
    TempDir dir;
    // Both levels are missing, and both must come out as 0700, not just the last one.
    EXPECT_TRUE(platform::MakeUserFolder(dir / "new/Faxes/"));
    EXPECT_EQ(ModeOf(dir / "new"), 0700u);
    EXPECT_EQ(ModeOf(dir / "new/Faxes"), 0700u);

    std::filesystem::create_directory(dir / "shared");
    chmod((dir / "shared").c_str(), 0755);
    EXPECT_TRUE(platform::MakeUserFolder(dir / "shared"));
    // A folder that was already there keeps its mode. MakePrivateFolder differs in this point and
    // closes an existing folder to 0700.
    EXPECT_EQ(ModeOf(dir / "shared"), 0755u);
    // A link to a folder of the user's own is followed.
    std::filesystem::create_directory_symlink(dir / "shared", dir / "link");
    EXPECT_TRUE(platform::MakeUserFolder(dir / "link/"));

    WriteAll(dir / "file", "x");
    EXPECT_FALSE(platform::MakeUserFolder(dir / "file/"));
    // A level that is a file stops the way down. Relative and empty paths are refused as well,
    // since they name no fixed place.
    EXPECT_FALSE(platform::MakeUserFolder(dir / "file/below/"));
    EXPECT_FALSE(platform::MakeUserFolder("relative/"));
    EXPECT_FALSE(platform::MakeUserFolder(""));
}

TEST(UserFolder, ALinkToAFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    TempDir dir;
    std::filesystem::create_directory(dir / "theirs");
    ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
    std::filesystem::create_directory_symlink(dir / "theirs", dir / "link");
    // Root could write into this folder whatever its mode, so only a check of the owner can refuse
    // it. It must hold both through the link and for the direct path.
    EXPECT_FALSE(platform::MakeUserFolder(dir / "link/"));
    EXPECT_FALSE(platform::MakeUserFolder(dir / "theirs"));
}

TEST(PrivateFolder, ExistingFolderIsClosedAndALinkOrFileIsRefused) {
    TempDir dir;
    std::filesystem::create_directory(dir / "open");
    // chmod sets the wide mode explicitly because the umask may have narrowed what
    // create_directory made.
    chmod((dir / "open").c_str(), 0777);
    EXPECT_TRUE(platform::MakePrivateFolder(dir / "open/"));
    EXPECT_EQ(ModeOf(dir / "open"), 0700u);

    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
    // The slash at the end matters: system calls resolve "link/" to the folder behind it. The link
    // has to be noticed in this spelling too, although MakeUserFolder accepts one.
    EXPECT_FALSE(platform::MakePrivateFolder(dir / "link/"));
    WriteAll(dir / "file", "x");
    EXPECT_FALSE(platform::MakePrivateFolder(dir / "file/"));
    EXPECT_FALSE(platform::MakePrivateFolder("relative/"));
    EXPECT_FALSE(platform::MakePrivateFolder(""));
}

TEST(PrivateFolder, AFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    TempDir dir;
    std::filesystem::create_directory(dir / "theirs");
    ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
    // Running as root, a chmod of this folder would succeed. The refusal must therefore come from
    // the owner and not from a failed call.
    EXPECT_FALSE(platform::MakePrivateFolder(dir / "theirs/"));
}

// Without $XDG_RUNTIME_DIR the locks lie in the user's own state folder: a folder
// another account makes first under the old fixed name below /tmp changes nothing, and a
// lock folder that is not the user's is refused and says why.
TEST(InstanceLock, TheFallbackFolderLiesInTheUsersHomeWhereNoNeighbourCanPlantIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    const uid_t victim = 65534;
    TempDir dir;
    // The other user has to pass through this folder to reach its home below it, so it needs the x
    // bit for others.
    chmod(dir.path().c_str(), 0755);
    const std::string home = dir / "home";
    std::filesystem::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), victim, victim), 0);
    const std::string planted = "/tmp/zelto-" + std::to_string(victim);
    // Clears what an interrupted earlier run may have left, since mkdir fails on an existing name.
    std::filesystem::remove_all(planted);
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);  // the neighbour's, closed to the victim

    // 0: got the lock; 1: refused with a reason; 2: refused without one.
    auto tryAsVictim = [&](std::string* reason) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return -1;
        pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            unsetenv("XDG_RUNTIME_DIR");
            unsetenv("XDG_STATE_HOME");
            setenv("HOME", home.c_str(), 1);
            // The group goes first: once the user id is given up, the process no longer has the
            // right to change its group.
            if (setgid(victim) != 0 || setuid(victim) != 0) _exit(3);
            std::string refusal;
            auto lock = platform::InstanceLock::TryAcquire("plantedOnMSGZelto", &refusal);
            ssize_t ignored = write(pipeFds[1], refusal.data(), refusal.size());
            (void)ignored;
            _exit(lock ? 0 : refusal.empty() ? 2 : 1);
        }
        close(pipeFds[1]);
        char buf[512];
        // The child sends its text in one write and then exits. An empty refusal writes nothing,
        // so the read returns 0 at the end of the data and the reason becomes an empty string.
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        close(pipeFds[0]);
        if (reason) *reason = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(tryAsVictim(nullptr), 0);
    const std::string folder = home + "/.local/state/zelto/run";
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_TRUE(std::filesystem::exists(folder + "/plantedOnMSGZelto.lock"));
    // The planted folder stayed empty while the lock file appeared below the home, so the fixed
    // name in /tmp played no part.
    EXPECT_TRUE(std::filesystem::is_empty(planted));

    // A lock folder that is a link is refused, and the refusal says which folder.
    std::filesystem::remove_all(folder);
    // The lock folder now leads to a folder that root owns. Following the link would put the lock
    // into foreign hands, so code 1 with a reason is expected.
    std::filesystem::create_directory_symlink(planted, folder);
    std::string reason;
    EXPECT_EQ(tryAsVictim(&reason), 1);
    EXPECT_NE(reason.find("The lock folder " + folder + "/ is not a private folder of this user"), std::string::npos)
        << reason;
    EXPECT_TRUE(std::filesystem::is_empty(planted));
    // This folder lies outside the TempDir, so it has to be removed by hand.
    std::filesystem::remove_all(planted);
}

TEST(Process, ListNamesTheAccountOfEachProcess) {
    auto list = platform::ListProcesses();
    auto self = std::find_if(list.begin(), list.end(), [](const auto& p) { return p.pid == getpid(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->userId, platform::CurrentUserId());
    // Compared with the effective user id, the one that decides about access, and not with the
    // real one.
    EXPECT_EQ(self->userId, static_cast<unsigned>(geteuid()));
}

TEST(WhyOthersCanChange, EveryFolderOnThePathCounts) {
    TempDir dir;  // ours, 0700, below a sticky /tmp
    std::filesystem::create_directories(dir / "a/b");
    WriteAll(dir / "a/b/prog", "x");
    // Modes are set explicitly, since a umask such as 0002 would leave the group write bit on and
    // spoil the clean starting point.
    chmod((dir / "a").c_str(), 0755);
    chmod((dir / "a/b").c_str(), 0755);
    chmod((dir / "a/b/prog").c_str(), 0755);
    EXPECT_EQ(platform::WhyOthersCanChange(dir / "a/b/prog"), "");

    struct Case {
        std::string path;
        mode_t mode;
        std::string expected;
    } cases[] = {{dir / "a", 0775, dir / "a is writable by group or others"},
                 {dir / "a/b", 0777, dir / "a/b is writable by group or others"},
                 {dir / "a/b/prog", 0757, dir / "a/b/prog is writable by group or others"}};
    // The question is always about the program, while a different level is opened each time. 0775
    // lets only the group write and 0757 only the others, so each bit has to count by itself. The
    // mode is put back so that one level at a time is loose.
    for (const auto& c : cases) {
        chmod(c.path.c_str(), c.mode);
        EXPECT_EQ(platform::WhyOthersCanChange(dir / "a/b/prog"), c.expected);
        chmod(c.path.c_str(), 0755);
    }
    // Root's sticky folder above the path (as /tmp is) lets nobody replace our entries.
    if (geteuid() == 0) {
        // The sticky bit lets only the owner of an entry, the owner of the folder or root rename
        // or delete it. The folder must belong to root for this, hence the condition.
        chmod((dir / "a").c_str(), 01777);
        EXPECT_EQ(platform::WhyOthersCanChange(dir / "a/b/prog"), "");
        chmod((dir / "a").c_str(), 0755);
    }
    // A link is judged by where it leads.
    std::filesystem::create_directory_symlink(dir / "a", dir / "l");
    EXPECT_EQ(platform::WhyOthersCanChange(dir / "l/b/prog"), "");
    // A path that cannot be examined gets a reason too, so an empty answer stands only for a path
    // that was checked.
    EXPECT_NE(platform::WhyOthersCanChange(dir / "missing"), "");
}

TEST(WhyOthersCanChange, AFolderOfAnotherUserCounts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    ASSERT_EQ(chown((dir / "a").c_str(), 65534, 65534), 0);
    // The mode of the folder grants others nothing to object to; its owner could change it at
    // will, so ownership counts as a reason of its own.
    EXPECT_EQ(platform::WhyOthersCanChange(dir / "a"), dir / "a belongs to another user");
}

}  // namespace
