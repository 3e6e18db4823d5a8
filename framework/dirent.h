#pragma once

// Directory streams behind a narrow interface: the listing code sees only
// these four operations, the platform's own directory calls stay in dirent.cpp.
// A stream is used by one thread at a time. Failures set errno as the POSIX
// calls do: EINVAL for a null or empty name, ENOMEM when memory runs out,
// EBADF for a null stream.
namespace dirstream {

// What readdir returns: the entry's name, valid until the next readdir,
// rewinddir or closedir on the same stream.
struct DirEntry {
    const char* d_name = nullptr;
};

struct DIRR;

// Opens the directory `name`; null when it cannot be opened.
DIRR* opendir(const char* name);

// The next entry ("." and ".." included, in the file system's order); null at
// the end, and again on every later call, or for a null stream.
DirEntry* readdir(DIRR* stream);

// Ends the listing and frees the stream: 0, or -1 for a null stream or when
// the platform reports a failure (the stream is freed all the same).
int closedir(DIRR* stream);

// Restarts the listing: the next readdir returns the first entry again.
void rewinddir(DIRR* stream);

}  // namespace dirstream
