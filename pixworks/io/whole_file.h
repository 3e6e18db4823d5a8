#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads the file `name` whole into `buffer` (grown when too small, its
// storage kept for the next file); `size` is then the file's length. False,
// with the reason in `why`, when it cannot be opened or read, or when it is
// larger than kMaxImageFileBytes.
bool readWholeFile(const char* name, std::vector<unsigned char>& buffer, size_t& size,
                   std::string& why);
