#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

bool PathExists(const std::string& path);       // anything at the path (links followed)
bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);  // a directory

// The installer's folders are readable by all and writable by their owner only, whatever the
// umask; private ones (the user's data) are the owner's alone.
inline constexpr unsigned kSharedFolderMode = 0755;
inline constexpr unsigned kPrivateFolderMode = 0700;

// Creates one directory level with `mode` at most; false when it exists already or cannot be
// made.
bool CreateOneDirectory(const std::string& path, unsigned mode = kSharedFolderMode);

// Creates the folder and whichever folders above it are missing, each with `mode` at most;
// true when it is a folder afterwards (also when it was one already).
bool EnsureDirectories(const std::string& path, unsigned mode = kSharedFolderMode);

// Creates (or accepts) a directory that only the current user can use: mode 0700, owned by
// the effective user, not a symbolic link. An existing folder that fails any of these is
// refused rather than repaired, except that our own folder's mode is narrowed to 0700.
bool EnsurePrivateDirectory(const std::string& path);

std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file's content so that a reader sees either the old or the new content in
// full: the bytes go to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target. The file gets `mode`, narrowed further to the
// mode it had when it existed. A symbolic link or another user's file at the name is refused
// (logged), never replaced.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0644);

bool RemoveFile(const std::string& path);
// Lets the file's owner, and no one else, read, write and run it.
bool MakeExecutableForOwnerOnly(const std::string& path);
// Creates the file (mode 0600), or empties an existing one of ours. False when the folder
// refuses it, or a link or another user's file stands at the name (logged, left alone).
bool CreateEmptyFile(const std::string& path);

// The total size of the regular files of the folder whose names start with `namePrefix`
// (links are not followed); none when there is no such file or the folder cannot be read.
std::optional<int64_t> SizeOfFilesNamedLike(const std::string& folder, const std::string& namePrefix);

// The folder part of a path ("/a/b/c.txt" -> "/a/b"; "c.txt" -> ""; "/c" -> "/").
std::string ParentPath(const std::string& path);
// The last component of a path ("/a/b/c.txt" -> "c.txt").
std::string BaseName(const std::string& path);
// Joins a folder and a name with exactly one separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The regular file in `folder` whose name equals `name` ignoring ASCII case, as file names
// compare on the system the installer was made for; the exact spelling is preferred. Empty
// when there is none.
std::string FindFileIgnoringCase(const std::string& folder, const std::string& name);

}  // namespace platform
