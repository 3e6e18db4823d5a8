/*
 * Wraps the platform's directory stream in an object that also owns the entry handed to callers.
 * opendir creates it, readdir and rewinddir work on it, and closedir must be called exactly once
 * to end it.
 */
#include "dirent.h"

#include <dirent.h>

#include <cerrno>
#include <new>

namespace dirstream {

struct DIRR {
    ::DIR* handle = nullptr;
    DirEntry entry;
};

DIRR* opendir(const char* name) {
    if (!name || !*name) {
        errno = EINVAL;
        return nullptr;
    }
    DIRR* stream = new (std::nothrow) DIRR;
    if (!stream) {
        errno = ENOMEM;
        return nullptr;
    }
    stream->handle = ::opendir(name);
    if (!stream->handle) {
        // Deleting the stream may change errno, so the reason is kept across it.
        const int reason = errno;
        delete stream;
        errno = reason;
        return nullptr;
    }
    return stream;
}

DirEntry* readdir(DIRR* stream) {
    if (!stream) {
        errno = EBADF;
        return nullptr;
    }
    // Null alone does not tell the end from a read error; a caller who needs to know sets errno to
    // 0 beforehand and looks at it afterwards.
    const ::dirent* found = ::readdir(stream->handle);
    if (!found) {
        stream->entry.d_name = nullptr;
        return nullptr;
    }
    stream->entry.d_name = found->d_name;
    return &stream->entry;
}

int closedir(DIRR* stream) {
    if (!stream) {
        errno = EBADF;
        return -1;
    }
    const int result = ::closedir(stream->handle);
    delete stream;
    return result == 0 ? 0 : -1;
}

void rewinddir(DIRR* stream) {
    if (!stream) {
        errno = EBADF;
        return;
    }
    ::rewinddir(stream->handle);
    stream->entry.d_name = nullptr;
}

}  // namespace dirstream
