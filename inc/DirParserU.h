#pragma once

#include <string>
#include <vector>

// Directory browser model: lists one directory into two sorted name lists and
// offers the places from which browsing can start. The lists hold the result
// of the last make or cd. One thread at a time; cd changes the working
// directory of the whole process.
class DirParserU {
public:
    // Working directory when the last listing was made; empty when it could
    // not be determined.
    std::string cwd;
    // Starting places: the user's home ("USERPROFILE", else HOME, when set),
    // then "/".
    std::vector<std::string> roots;
    // Entries that are not directories (names beginning with "." included),
    // sorted by byte value.
    std::vector<std::string> files;
    // Subdirectories, sorted by byte value: ".." included, "." and other names
    // beginning with "." left out.
    std::vector<std::string> dirs;

    // Rebuilds roots and lists `path` (absolute or relative to the working
    // directory, which stays unchanged). A directory that cannot be opened
    // leaves both lists empty; an entry that cannot be opened as a directory
    // counts as a file. Nothing is thrown or printed.
    void make(std::string path);

    // Makes `path` the working directory, then lists it as make(".") does.
    // When the change fails the working directory stays and is listed; the
    // result tells whether it changed.
    bool cd(std::string path);
};
