#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Writes `content` into a new file at `target` on the same terms as CopyIntoNewFile:
// never over an existing file or link, readable by its owner alone, given to `owner`
// when that is possible. True when the whole content was written.
bool WriteNewFileFor(const std::string& target, std::string_view content, const std::optional<FileOwner>& owner);

// Makes the last level of `path` a folder that only its owner may enter (0700), owned
// by `owner` when given (this process must be privileged to give it away), else by this
// process. An existing folder is taken over the same way; a link or a file under the name
// is refused. The level above must exist and be writable by this process alone, or
// another user could swap the folder. True when the folder is ready.
bool CreatePrivateFolderFor(const std::string& path, const std::optional<FileOwner>& owner);

}  // namespace platform
