/*
 * Reads a recording as a byte stream, counting the bytes delivered, and words a failure by where
 * it struck: at the end of the file between records, inside a record, or on damaged data.
 */
#include "ReplayFile.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Gives -1 when the size cannot be read; failure then reports damage instead of a cut-short
// record.
long long size_of(const std::string& path) {
    std::error_code error;
    auto bytes = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(bytes);
}

bool is_short_read(const char* text) {
    return text != nullptr && std::strcmp(text, "read error") == 0;
}

}  // namespace

ReplayFile::ReplayFile(const std::string& path)
    : file(path.c_str(), false), name(path), size(size_of(path)) {}

void ReplayFile::read(void* data, int count) {
    file.read(data, count);
    // Reached only when the read did not throw, so failed reads add nothing.
    delivered += count;
}

void ReplayFile::write(const void*, int) { throw "write error"; }

std::string ReplayFile::record() const {
    return "the record at byte " + std::to_string(recordStart) + " of " + name;
}

bool ReplayFile::endsBeforeRecord(const char* text) const {
    return is_short_read(text) && recordStart == size;
}

std::string ReplayFile::failure(const char* text) const {
    const bool shortRead = is_short_read(text);
    if (endsBeforeRecord(text))
        return name + " ends at byte " + std::to_string(size) + " without an end record";
    if (shortRead && size >= 0)
        return record() + " is cut short (the file ends at byte " + std::to_string(size) + ")";
    return record() + " is damaged (" + (text != nullptr ? text : "") + ")";
}
