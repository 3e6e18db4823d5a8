/*
 * Lists a directory into sorted files and dirs and moves the working directory. cd calls make
 * whether or not the move worked, so the lists are rebuilt either way. The move holds for the
 * whole process, so relative paths used elsewhere shift with it.
 */
#include "DirParserU.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "dirent.h"

namespace {

struct stream_closer {
    void operator()(dirstream::DIRR* stream) const { dirstream::closedir(stream); }
};
using stream_ptr = std::unique_ptr<dirstream::DIRR, stream_closer>;

std::string working_directory() {
    // With a null buffer getcwd allocates the result with malloc, hence free.
    std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
    return path ? std::string(path.get()) : std::string();
}

bool is_directory(const std::string& path) {
    // Opening is the test, so a directory that cannot be opened is listed among the files.
    return stream_ptr(dirstream::opendir(path.c_str())) != nullptr;
}

std::string child_path(const std::string& dir, const char* name) {
    // Keeps "/" and "etc" from becoming "//etc".
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

}  // namespace

void DirParserU::make(std::string path) {
    roots.clear();
    const char* home = std::getenv("USERPROFILE");
    if (!home) home = std::getenv("HOME");
    if (home) roots.emplace_back(home);
    roots.emplace_back("/");

    files.clear();
    dirs.clear();
    cwd = working_directory();

    stream_ptr listing(dirstream::opendir(path.c_str()));
    // A path that cannot be opened leaves files and dirs empty, with roots and cwd already set.
    if (!listing) return;
    while (const dirstream::DirEntry* entry = dirstream::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == ".") continue;
        // Names with a leading dot are kept for files but dropped for directories, except "..",
        // the way up.
        if (!is_directory(child_path(path, name.c_str())))
            files.push_back(name);
        else if (name[0] != '.' || name == "..")
            dirs.push_back(name);
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
}

bool DirParserU::cd(std::string path) {
    const bool changed = !path.empty() && ::chdir(path.c_str()) == 0;
    make(".");
    return changed;
}
