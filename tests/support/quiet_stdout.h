#pragma once

#include <iostream>
#include <streambuf>

// Standard output (std::cout, through which the reconstruction core prints
// its lines) discarded while it lives; the stream's buffer is put back when
// it ends. One thread; not nested with a gtest capture of stdout.
class QuietStdout {
public:
    QuietStdout() : saved(std::cout.rdbuf(&sink)) {}
    ~QuietStdout() { std::cout.rdbuf(saved); }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    struct Sink : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } sink;
    std::streambuf* saved;
};
