#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Full path of the running program file.
std::string ExecutablePath();

// Folder of the running program file, ending in "/".
std::string ProgramFolder();

// Creates the last level of `path` (its parent must exist). True when the folder
// exists afterwards, whether it was made now or was there already.
bool CreateFolder(const std::string& path);

// One diagnostic trace line; goes to standard error.
void Trace(std::string_view text);

// True when standard error is a terminal (someone is watching), false when it goes to
// a file, a pipe or nowhere.
bool StandardErrorIsTerminal();

// True when a window can be shown: a desktop's display is named in the environment, or
// a Qt platform is chosen explicitly (offscreen in tests).
bool DisplayAvailable();

// Login name of the user the process runs as; empty when it cannot be found.
std::string CurrentUserName();

// Replaces the file at `path` with `content` so that a reader in another process
// sees either the old or the new file, never a torn one: the content goes into a
// temporary file in the same folder, is flushed to disk and renamed over `path`.
// An existing file keeps its permission bits; a new one is the owner's alone (0600).
// False when any step fails; the old file is then untouched.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

// As ReplaceFileAtomically; a file that does not exist yet is created with permission
// bits `newFileMode`. Returns the system's words for what failed ("Permission
// denied"), empty when the file was replaced.
std::string TryReplaceFile(const std::string& path, std::string_view content, unsigned newFileMode);

// An exclusive lock on the file `path` (created 0600 when missing), shared by every
// process that asks for the same path; released when destroyed. Waits while another
// process holds it.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // False when the lock file could not be opened or locked.
    bool Held() const { return m_handle != nullptr; }

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// Creates `path` exclusively (an existing file or a link planted under the name is
// refused) with permission bits `mode` (owner, group, others: 0600 is the owner's
// alone) and writes `content`. False when any step
// fails; a partly written file is removed again.
bool WriteNewFile(const std::string& path, std::string_view content, unsigned mode);

// A file made exclusively and written in steps. Until Keep succeeds it is unfinished:
// Discard, a failed Keep and the destructor remove it again.
class NewFile {
public:
    enum class Opened { Created, NameTaken, Failed };

    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates `path` with permission bits `mode`. An existing file, or a link planted
    // under the name (even one that leads nowhere), is never opened: NameTaken. A file
    // still open here is discarded first.
    Opened Create(const std::string& path, unsigned mode);
    // Appends `bytes`. False when they could not all be written (Error() says why).
    bool Write(std::string_view bytes);
    // Closes the file and leaves it in place. False when closing failed; the file is
    // then removed.
    bool Keep();
    // Flushes the file and its folder's entry to disk; false when the disk refused
    // (Error() says why). The file stays open.
    bool Sync();
    // Closes and removes an unfinished file.
    void Discard();

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    // The system's words for the last failure ("No space left on device").
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_error;
};

// True when `path` is a file (not a folder) this process may read.
bool IsReadableFile(const std::string& path);

// True when `path` is a file (not a folder) this process may run.
bool IsExecutableFile(const std::string& path);

// True when `path` is a folder in which this process may make and remove files.
bool IsWritableFolder(const std::string& path);

// Empty when `path` and every folder above it belong to root or to this process's user
// and nobody else can change them: not writable by group or others, except a folder
// above `path` that root owns with the sticky bit (others may add entries there but not
// replace ours). Otherwise the first path that fails and why.
std::string WhyOthersCanChange(const std::string& path);

// Removes a file. True when there was one and it is gone.
bool RemoveFile(const std::string& path);

}  // namespace platform
