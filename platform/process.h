#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SpawnOptions {
    std::string workingFolder;                            // empty: the caller's
    std::optional<std::vector<std::string>> environment;  // "NAME=value" list; none: the caller's
};

struct SpawnResult {
    int pid = -1;       // -1 when the program could not be started
    std::string error;  // why, when it could not
};

// Starts a program with an argument vector (argv[0] is the program's path); never
// through a shell, so no argument is ever interpreted.
SpawnResult Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// As Spawn, with the program's standard output going to `outputFile`: made 0600, or
// emptied when it exists; a link in its place is not followed and the program does
// not start.
SpawnResult SpawnWithOutput(const std::vector<std::string>& argv, const std::string& outputFile);

// Waits for a started program. Its exit code, or -1 when it was killed or cannot be
// waited for.
int WaitForExit(int pid);

// As WaitForExit, giving up after about `limitMs` milliseconds: nothing when the
// program is still running then (it is left running).
std::optional<int> WaitForExitWithin(int pid, int limitMs);

// Collects every started program that has ended, without waiting for the others.
void ReapEndedChildren();

// Spawn, then WaitForExit. -1 when it could not be started.
int RunAndWait(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Makes this process end when the process that started it ends, so that work it
// does for that process cannot outlive it. False when the starter is already gone.
bool EndWithParent();

// Runs `argv` in place of this process, keeping its process id and what
// EndWithParent set. Returns only when that fails, with the reason.
std::string ReplaceProcess(const std::vector<std::string>& argv);

struct ProcessInfo {
    int pid = 0;
    std::string name;     // file name of the program
    unsigned userId = 0;  // the account it runs as
};

// The processes running now (those whose details can be read).
std::vector<ProcessInfo> ListProcesses();

}  // namespace platform
