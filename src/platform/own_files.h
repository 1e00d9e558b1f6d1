#pragma once
#include <cstdio>
#include <string>

namespace platform {

// How a file that the installer writes is opened.
enum class OwnFileOpen {
    kAppend,   // read and append (a part file that resumes)
    kUpdate,   // write at chosen offsets, keeping the content
    kReplace,  // emptied before the first write
};

// Opens a file that the installer writes so that the write can land nowhere else: the name
// is never followed when it is a symbolic link; an existing file is accepted only when it is
// a regular file of the effective user with no other name (hard link); a missing file is
// created exclusively, so that a name planted between the look and the creation makes the
// attempt fail instead of being written through. A new file gets `newMode` (at most).
// A refusal is logged in one line that names the file and the reason, and leaves errno
// EPERM (a link: ELOOP); the target of a link is never opened. The descriptor is
// close-on-exec; -1 on failure.
int OpenOwnFile(const std::string& path, OwnFileOpen how, unsigned newMode = 0600);

// The same, as a stream ("ab+", "rb+" or "wb" of the C library).
FILE* OpenOwnFileStream(const std::string& path, OwnFileOpen how, unsigned newMode = 0600);

// Why the file at `path` may not replace by renaming (an atomic write): empty when nothing is
// there, or a regular file of the effective user stands there. Links and other users' files
// are refused, as OpenOwnFile refuses them.
std::string OwnFileReplaceRefusal(const std::string& path);

// Takes away the permission bits of our own file (not a link, not another user's) that
// `mode` lacks; true when the file is at most `mode` afterwards.
bool NarrowOwnFileMode(const std::string& path, unsigned mode);

// Replaces the content of our own file (OpenOwnFile's rules) in place: the bytes are written
// over the old ones from the start and the file is cut to their length. Not atomic, so only
// for where an atomic replacement cannot be made: on a full disk a shorter content needs no
// new space, while a temporary copy does. False when the file is refused or a write fails.
bool RewriteOwnFileInPlace(const std::string& path, const std::string& content);

// Why a settings file that another user could have placed must not be read: empty when it
// is not a symbolic link, belongs to the effective user or to root, and neither group nor
// others may write it; otherwise the reason, in a few words. What it is (a folder, a file
// that cannot be read) is left to its reader.
std::string SettingsFileDistrust(const std::string& path);

}  // namespace platform
