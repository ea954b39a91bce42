#pragma once

#include <optional>
#include <string>

namespace platform {

// The account and group a file belongs to, as the system numbers them.
struct FileOwner {
    unsigned userId = 0;
    unsigned groupId = 0;
};

enum class CopyOutcome {
    Copied,         // the new file holds the whole source
    NameTaken,      // something already has that name; nothing was touched
    SourceMissing,  // the source cannot be read; nothing was created
    Failed,         // the copy could not be completed; the partial file was removed
};

// Copies `source` into a new file at `target`, which must not exist yet: an existing
// file or link of that name is never opened, followed or overwritten. The new file is
// readable and writable by its owner alone; `owner` becomes that owner when
// given and when this process may give files away, else the file stays this process's.
CopyOutcome CopyIntoNewFile(const std::string& source, const std::string& target,
                            const std::optional<FileOwner>& owner);

// Creates the last level of `path` as a folder that every user may add files to but in
// which each may remove only their own. An existing folder is left as it is.
// True when the folder exists afterwards.
bool CreateSharedFolder(const std::string& path);

}  // namespace platform
