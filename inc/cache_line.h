#pragma once

#include <cstddef>

// The size of a cache line on x86-64. Data that one thread writes often and
// others read or write starts a line of its own (alignas(kCacheLineBytes)):
// a neighbour's writes to the same line would move it between the cores on
// every access, as much as if the data itself were written.
constexpr std::size_t kCacheLineBytes = 64;
