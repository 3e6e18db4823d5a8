#pragma once

// Formats a failure text and throws it as const char*.
// format holds at most one "%s", which is replaced by text (null reads as "").
// The text lives in a buffer of the calling thread, whole whatever its length,
// and stays valid until that thread's next call.
[[noreturn]] void err(const char* format, const char* text);
