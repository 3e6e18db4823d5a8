#pragma once

// Formats a failure text and throws it as const char*.
// format holds at most one "%s", which is replaced by text (null reads as "").
// The text lives in a 256-character buffer of the calling thread and stays valid
// until that thread's next call; longer messages are cut to fit.
[[noreturn]] void err(const char* format, const char* text);
