#pragma once

// Flushes the C and C++ standard streams.
void flush_all_output();

// Flushes every standard stream and ends the process at once with `status`,
// without exit handlers or destructors (other threads may still be running).
[[noreturn]] void end_process(int status);
