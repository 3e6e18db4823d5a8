// Item files and the sender on streams of 640 x 480 16-bit frames: recording
// with filesaver, replaying with read and sending with sender (to a loopback
// reader), each driven through the loaded pixworks library as a chain drives
// it, next to the plain calls on the same bytes measured in the same run:
// fwrite, fread and a socket write, as the median of several repetitions
// (the machine may be busy with other work). One iteration is one whole stream of
// kFrames frames (file or connection opened, frames, end, closed) on both
// sides. The repetitions of both run interleaved unless the command line says
// otherwise. After the usual table, a summary prints frames per second and
// MB/s of both, the throughput ratio and the time ratio (ours / plain).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BIOfs.h"
#include "USock.h"
#include "cNameSpace.h"
#include "event_type.h"
#include "loaded_pixworks.h"
#include "default_flags.h"
#include "pair_summary.h"

namespace {

// One frame is 640 * 480 * 2 = 614,400 bytes of pixels, so the 32 frames of a stream carry
// 19,660,800 bytes besides the headers.
constexpr int kWidth = 640, kHeight = 480, kFrames = 32, kRepetitions = 7;
constexpr const char* kOurs = "/pixworks";
constexpr const char* kReference = "/plain";

// The process id in the name keeps two runs at the same time apart. The same `what` gives the same
// path for the whole process, which is how main finds the files to delete. The returned reference
// stays valid when names are added later, because std::map does not move its entries.
const std::string& file_path(const char* what) {
    static std::map<std::string, std::string> paths;
    std::string& path = paths[what];
    if (path.empty())
        path =
            "/tmp/bench_itemfiles_" + std::string(what) + "_" + std::to_string(getpid()) + ".rec";
    return path;
}

// Built on the first call and then shared by every stream, so filling the pixels is done once. The
// largest sample is 639 * 7 + 479 * 13 = 10,700, which fits 16 bits without wrapping.
TestFrame& frame() {
    static TestFrame made = [] {
        TestFrame f(fmt::u_1x16, kWidth, kHeight);
        f.fill<uint16_t>([](int x, int y) { return static_cast<uint16_t>(x * 7 + y * 13); });
        return f;
    }();
    return made;
}

// The items of a stream differ in their number only; the pixels are those of the one shared frame.
psv frame_item(int number) {
    psv item = frame().item();
    item.declare("frame", number, true);
    return item;
}

// The stream's records as the file holds them: header, frames, end.
std::vector<std::vector<char>> stream_records(const psv& header) {
    std::vector<std::vector<char>> records;
    // Serialises an item through a BIO that appends to memory. However many writes the item makes,
    // they end up joined in one record, so the plain side can send it with a single call.
    auto add = [&](const psv& item) {
        struct Memory : BIO {
            std::vector<char> bytes;
            void write(const void* data, int count) override {
                bytes.insert(bytes.end(), static_cast<const char*>(data),
                             static_cast<const char*>(data) + count);
            }
        } memory;
        item.write(&memory);
        records.push_back(std::move(memory.bytes));
    };
    add(header);
    for (int i = 0; i < kFrames; ++i) {
        psv record = frame_item(i);
        // The record takes the pixels themselves under "data" in place of the handle, so its size
        // includes the full frame.
        record.remove("handle", true);
        record.declare("data", frame().pixels(), true);
        add(record);
    }
    // This gives 34 records: the header at index 0, the frames at 1 to 32 and the end at 33.
    // BM_Fread relies on index 1 being a frame.
    add(make_end());
    return records;
}

int64_t stream_bytes(const std::vector<std::vector<char>>& records) {
    int64_t bytes = 0;
    for (const auto& record : records) bytes += static_cast<int64_t>(record.size());
    return bytes;
}

// Both sides of a pair pass the byte count of the same records, so their rates can be compared
// directly. The frame counter is scaled by the iterations: 10 streams in 2 s give 32 * 10 / 2 =
// 160 frames/s. SideBySideReporter looks up both rates and needs them present.
void set_rates(benchmark::State& state, int64_t bytesPerStream) {
    state.SetBytesProcessed(state.iterations() * bytesPerStream);
    state.counters["frames/s"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// The target path travels inside the header, under "save". The plain benchmarks build their
// records from this header too, so that their byte count includes it.
psv saving_header(const char* path) {
    psv header = make_header(kWidth, kHeight, "CPU::u_1x16");
    psv save;
    save.init(Struct);
    save.declare("name", std::string(path), true);
    header.declare("save", save.rNs(), true);
    return header;
}

void BM_Record(benchmark::State& state) {
    std::unique_ptr<cChain> saver = pixworks().create("filesaver");
    Discard end;
    saver->setNext(&end);
    const psv header = saving_header(file_path("record").c_str());
    for (auto _ : state) {
        // The header is const and put is given a modifiable item, so each stream starts from a
        // fresh copy.
        psv copy = header;
        saver->put(copy);
        for (int i = 0; i < kFrames; ++i) {
            psv item = frame_item(i);
            saver->put(item);
        }
        psv last = make_end();
        saver->put(last);
    }
    // The byte count comes from serialising the stream again in memory, not from the size of the
    // file, and is worked out after the timed loop.
    set_rates(state, stream_bytes(stream_records(header)));
}

void BM_Fwrite(benchmark::State& state) {
    // Serialising happens before the loop, so only the open, the writes and the close are timed.
    // The header names the "record" path, as in BM_Record, to keep the bytes equal; the output
    // itself goes to "fwrite".
    const auto records = stream_records(saving_header(file_path("record").c_str()));
    for (auto _ : state) {
        FILE* out = std::fopen(file_path("fwrite").c_str(), "wb");
        for (const auto& record : records) {
            // A failed open is caught first, so fwrite is not called with a null stream.
            if (!out || std::fwrite(record.data(), 1, record.size(), out) != record.size())
                state.SkipWithError("fwrite");
        }
        if (out) std::fclose(out);
    }
    set_rates(state, stream_bytes(records));
}

// Writes the records back to back with nothing between them. Both replay benchmarks call it before
// their timed loop, on the same path and with the same contents, so they can run in either order.
void write_recording(const std::vector<std::vector<char>>& records, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    for (const auto& record : records) std::fwrite(record.data(), 1, record.size(), out);
    std::fclose(out);
}

void BM_Replay(benchmark::State& state) {
    const auto records = stream_records(saving_header(file_path("replay").c_str()));
    write_recording(records, file_path("replay"));
    std::unique_ptr<cChain> reader = pixworks().create("read");
    Discard end;
    reader->setNext(&end);
    psv header = make_header(0, 0, nullptr);
    // The frame size entries are dropped, so the header brings no size of its own, only the name
    // of the file to load.
    header.remove("dataX", true);
    header.remove("dataY", true);
    psv load;
    load.init(Struct);
    load.declare("name", file_path("replay"), true);
    header.declare("load", load.rNs(), true);
    for (auto _ : state) {
        psv copy = header;
        reader->put(copy);
        psv runItem = make_data(0);
        runItem.remove("handle", true);
        // One item is put again and again until the reader turns it into an end. The loop has no
        // frame count of its own, so it depends on the recording holding an end record.
        for (;;) {
            reader->put(runItem);
            if (runItem["eventType"].rInt() == CT_END) break;
            // The reader reports through this field, so it is set back to data before the item
            // goes in again.
            runItem["eventType"].rInt() = CT_DATA;
        }
        // The item now has the type CT_END and is put once more, so the step also receives the end
        // event as input.
        reader->put(runItem);
    }
    set_rates(state, stream_bytes(records));
}

void BM_Fread(benchmark::State& state) {
    const auto records = stream_records(saving_header(file_path("replay").c_str()));
    write_recording(records, file_path("replay"));
    // Sized by the first frame's record and reused for all of them, so no other record may be
    // larger. The header and the end carry no pixels.
    std::vector<char> buffer(records[1].size());
    for (auto _ : state) {
        FILE* in = std::fopen(file_path("replay").c_str(), "rb");
        for (const auto& record : records) {
            if (!in || std::fread(buffer.data(), 1, record.size(), in) != record.size())
                state.SkipWithError("fread");
        }
        benchmark::DoNotOptimize(buffer.data());
        if (in) std::fclose(in);
    }
    set_rates(state, stream_bytes(records));
}

// Accepts one connection after another and reads `perStream` bytes from
// each, in large pieces, as a viewer would.
class LoopbackReader {
public:
    // Port 0 lets the system choose a free port, which port() then reports. The thread starts here
    // and serves connections one at a time until the destructor stops it.
    explicit LoopbackReader(int64_t perStream)
        : listener(0), worker([this, perStream] {
              std::vector<char> buffer(1 << 20);
              for (;;) {
                  USock peer(listener.accept(), true);
                  // Reached with the flag set when the destructor's own connection arrives, or
                  // with no connection when accept fails; both end the thread.
                  if (stopping || !peer.isConnected()) return;
                  for (int64_t left = perStream; left > 0;) {
                      // The minimum is taken in 64 bits and is at most 1,048,576, so the cast to
                      // int loses nothing. A stream takes about 19 pieces.
                      int piece = static_cast<int>(
                          std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
                      // A short read gives up this connection, and the outer loop goes on to
                      // accept the next.
                      if (peer.sock_read(buffer.data(), piece) != piece) break;
                      left -= piece;
                  }
              }
          }) {}
    ~LoopbackReader() {
        // The flag must be set before the connection is made: the worker sits in accept, and if it
        // woke with the flag still clear it would wait for data that never comes. The wake socket
        // lives until the join is done.
        stopping = true;
        USock wake("127.0.0.1", listener.localPort());
        worker.join();
    }
    int port() const { return listener.localPort(); }

private:
    USock listener;
    std::atomic<bool> stopping{false};
    // Declared last because members are built in this order: the thread uses the listener and the
    // flag as soon as it starts.
    std::thread worker;
};

psv sending_header(int port) {
    psv header = make_header(kWidth, kHeight, "CPU::u_1x16");
    psv sender;
    sender.init(Struct);
    sender.declare("host", std::string("127.0.0.1"), true);
    sender.declare("port", port, true);
    header.declare("sender", sender.rNs(), true);
    return header;
}

void BM_Send(benchmark::State& state) {
    std::unique_ptr<cChain> sender = pixworks().create("sender");
    Discard end;
    sender->setNext(&end);
    // The reader needs the stream's size before its port is known, so the size is taken from a
    // header with port 0. This relies on the port's value not changing the length of the record.
    const auto records = stream_records(sending_header(0));
    LoopbackReader reader(stream_bytes(records));
    const psv header = sending_header(reader.port());
    for (auto _ : state) {
        psv copy = header;
        sender->put(copy);
        for (int i = 0; i < kFrames; ++i) {
            psv item = frame_item(i);
            sender->put(item);
        }
        psv last = make_end();
        sender->put(last);
    }
    set_rates(state, stream_bytes(records));
}

void BM_SocketWrite(benchmark::State& state) {
    const auto records = stream_records(sending_header(0));
    LoopbackReader reader(stream_bytes(records));
    for (auto _ : state) {
        USock out("127.0.0.1", reader.port());
        for (const auto& record : records) {
            if (out.sock_write(record.data(), static_cast<int>(record.size())) !=
                static_cast<int>(record.size()))
                state.SkipWithError("socket write");
        }
    }
    set_rates(state, stream_bytes(records));
}

// Prints the usual table, then each case's median rates next to its reference.
class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!is_summary_run(run)) continue;
            std::string name = run.benchmark_name();
            // Cuts the suffixes the library adds: "read vs
            // fread/pixworks/repeats:7/real_time_median" becomes "read vs fread/pixworks". The
            // last slash then splits it into the case and the side.
            size_t cut = name.find("/repeats:");
            if (cut != std::string::npos) name.resize(cut);
            cut = name.find("/real_time");
            if (cut != std::string::npos) name.resize(cut);
            size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            Rates& rates = name.substr(slash) == kOurs ? pairs[name.substr(0, slash)].ours
                                                       : pairs[name.substr(0, slash)].reference;
            rates.framesPerSecond = run.counters.at("frames/s").value;
            rates.megabytesPerSecond = run.counters.at("bytes_per_second").value / 1e6;
        }
    }
    // Both sides move the same bytes, so the time ratio is the inverse of the throughput ratio:
    // 800 MB/s against 1000 MB/s prints 80% and 1.25. A rate of zero prints 0 instead of dividing
    // by it.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %12s %10s %12s %10s %7s %7s\n", "case", "frames/s", "MB/s",
                    "ref frames/s", "ref MB/s", "ratio", "time x");
        for (const auto& [name, pair] : pairs) {
            const double ours = pair.ours.megabytesPerSecond,
                         reference = pair.reference.megabytesPerSecond;
            std::printf("%-34s %12.0f %10.0f %12.0f %10.0f %6.0f%% %7.2f\n", name.c_str(),
                        pair.ours.framesPerSecond, ours, pair.reference.framesPerSecond, reference,
                        reference > 0 ? 100.0 * ours / reference : 0.0,
                        ours > 0 ? reference / ours : 0.0);
        }
        std::fflush(stdout);
    }

private:
    struct Rates {
        double framesPerSecond = 0.0, megabytesPerSecond = 0.0;
    };
    struct Pair {
        Rates ours, reference;
    };
    // Keyed by case name, so the two sides may arrive in any order under interleaving.
    std::map<std::string, Pair> pairs;
};

}  // namespace

// Both of a pair run kRepetitions times; the summary compares the medians.
void register_pair(const char* name, void (*ours)(benchmark::State&),
                   void (*reference)(benchmark::State&)) {
    for (auto [suffix, function] : {std::pair{kOurs, ours}, std::pair{kReference, reference}}) {
        // Real time is used because waiting for the disk or the socket does not show up in the CPU
        // time of this thread.
        benchmark::RegisterBenchmark((std::string(name) + suffix).c_str(), function)
            ->UseRealTime()
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    }
}

int main(int argc, char** argv) {
    register_pair("filesaver vs fwrite", BM_Record, BM_Fwrite);
    register_pair("read vs fread", BM_Replay, BM_Fread);
    register_pair("sender vs socket write", BM_Send, BM_SocketWrite);
    // Interleaved repetitions, so that both of a pair meet the same load; a
    // flag given on the command line comes later and wins.
    if (!initialize_with_defaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}))
        return 1;
    SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Deleted only after all runs, since repetitions reuse the files. If a filter left a benchmark
    // out, its file does not exist and the failed remove is ignored.
    for (const char* what : {"record", "fwrite", "replay"}) std::remove(file_path(what).c_str());
    return 0;
}
