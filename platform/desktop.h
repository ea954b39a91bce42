#pragma once

#include <string>

namespace platform {

// What the desktop's opener said about an address or a file it was asked to open.
enum class OpenOutcome {
    Opened,
    NotFound,   // the file or address does not exist
    NoHandler,  // no opener, or no program for that kind of address or file
    Failed,     // the opener or the program it chose failed
};

struct OpenResult {
    OpenOutcome outcome = OpenOutcome::Failed;
    int code = 0;  // the opener's exit status; -1 when it was killed or never ran
};

// Hands `target` (an address or a file path) to the desktop's opener and waits for its
// answer. The opener may wait for the program it starts, so this can block for as long
// as that program runs: never call it on a user-interface thread.
OpenResult OpenWithDesktop(const std::string& target);

// Starts the desktop's opener on `file` and waits at most `limitMs` milliseconds for an
// answer. True when it took the file (or is still busy with it then).
bool HandToDesktop(const std::string& file, int limitMs);

// True when the desktop names a program that opens files of `mimeType`.
bool DesktopHasHandlerFor(const std::string& mimeType);

// Name of the system package that installed the file `path` (asked of the package
// manager); empty when none did or there is no package manager.
std::string PackageOwning(const std::string& path);

// Full path of the program `name` found along $PATH; empty when there is none.
std::string FindProgram(const std::string& name);

}  // namespace platform
