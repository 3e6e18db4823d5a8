/*
 * Opens a file at its end to learn its length, checks that against the limit, then reads it from
 * the start.
 */
#include "whole_file.h"

#include <fstream>

#include "ppm_file.h"

bool readWholeFile(const char* name, std::vector<unsigned char>& buffer, size_t& size,
                   std::string& why) {
    std::ifstream file(name, std::ios::binary | std::ios::ate);
    std::streamoff length = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (length < 0) {
        why = "cannot be opened";
        return false;
    }
    if (static_cast<unsigned long long>(length) > kMaxImageFileBytes) {
        why = "the file is larger than " + std::to_string(kMaxImageFileBytes) + " bytes";
        return false;
    }
    size = static_cast<size_t>(length);
    // The buffer does not shrink, so bytes past size may be left from an earlier, longer file.
    if (buffer.size() < size) buffer.resize(size);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(buffer.data()), length)) {
        why = "cannot be read";
        return false;
    }
    return true;
}
