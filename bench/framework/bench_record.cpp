// An item holding a 640 x 480 16-bit image written and read back as a record, to
// memory and to a file, each next to a plain copy of the same bytes (memcpy,
// fwrite, fread) measured in the same run. Records are read into new arrays,
// and as a replay reads them, into an array kept from the record before. Benchmark names are
// "<case>/record" and "<case>/plain"; the table at the end pairs them up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "item_record.h"
#include "namespace.h"
#include "pair_summary.h"

namespace {

// Byte stream into memory that keeps its capacity between rounds.
class MemoryBIO : public BIO {
public:
    // Appends at the end and leaves position alone, so writing never moves the read cursor.
    void write(const void* data, int count) override {
        const uint8_t* from = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + count);
    }
    void read(void* data, int count) override {
        // The remaining length is an unsigned subtraction, which holds because position never
        // passes bytes.size() here. With 10 bytes left, a count of 12 throws before anything is
        // copied and position stays where it was.
        if (count < 0 || bytes.size() - position < static_cast<size_t>(count)) throw "read error";
        std::memcpy(data, bytes.data() + position, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
    }
    std::vector<uint8_t> bytes;
    // Read cursor. The benchmarks set it back to 0 to replay the same record without rebuilding
    // the bytes.
    size_t position = 0;
};

psv frame_item() {
    psv item;
    item.init(Struct);
    item.declare("eventType", 1002, true);
    item.declare("name", "frame_0001.jpg", true);
    item.declare("width", 640, true);
    item.declare("height", 480, true);
    item.declare("data", cArray(Ushort, 640, 480, 1), true);
    // The reference is to the array held by the item, so the loop fills the image in place after
    // it has been declared.
    cArray& image = item["data"].rCa();
    // 31 is odd, so the low byte runs through all 256 values before it repeats; i = 9 gives 279,
    // stored as 23. The image takes 640 * 480 * 2 = 614,400 bytes, which keeps i * 31 near 19
    // million, well within int.
    for (int i = 0; i < image.sizeOf(); ++i) image.data[i] = static_cast<uint8_t>(i * 31);
    return item;
}

// Serialises an item once, outside any timing. The memory reads, memcpy and fwrite cases all start
// from these bytes, so both sides of a pair move the same amount.
std::vector<uint8_t> record_bytes(const psv& item) {
    MemoryBIO out;
    item.write(&out);
    return out.bytes;
}

const std::string& file_path() {
    // Built on the first call and then shared by the file cases and by the removal in main. The
    // process id keeps two runs at the same time from using one file.
    static const std::string path = "/tmp/bench_record_" + std::to_string(getpid()) + ".bin";
    return path;
}

void BM_RecordToMemory(benchmark::State& state) {
    const psv item = frame_item();
    MemoryBIO out;
    // Reserving the record size, together with clear(), which keeps the capacity, lets the timed
    // writes append without growing the vector.
    out.bytes.reserve(static_cast<size_t>(item.rNs().calcStoreSize()));
    for (auto _ : state) {
        out.bytes.clear();
        item.write(&out);
        benchmark::DoNotOptimize(out.bytes.data());
        // With the pointer escaped on the line before, this makes the compiler treat the written
        // bytes as observed, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    // The buffer still holds the last record, so its size is that of one iteration. The resulting
    // bytes_per_second counter is what SideBySideReporter looks up.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.bytes.size()));
}

void BM_RecordFromMemory(benchmark::State& state) {
    MemoryBIO in;
    in.bytes = record_bytes(frame_item());
    for (auto _ : state) {
        in.position = 0;
        // Made inside the loop, so building and destroying the item are part of the measured time.
        psv back;
        back.read(&in);
        benchmark::DoNotOptimize(back.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
}

// The image goes into the block of an array kept across records.
void BM_RecordFromMemoryIntoKeptArray(benchmark::State& state) {
    MemoryBIO in;
    in.bytes = record_bytes(frame_item());
    psv kept;
    // Set up once before the loop. Only back is new in each round, while kept carries its contents
    // from one read_record call to the next.
    kept.init(Array);
    for (auto _ : state) {
        in.position = 0;
        psv back;
        read_record(in, back, kept, nullptr);
        benchmark::DoNotOptimize(back.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t> source = record_bytes(frame_item());
    // Allocated before the loop, so the copies go into the same block and no allocation is timed.
    // This case is the plain side of all three memory pairs.
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void BM_RecordToFile(benchmark::State& state) {
    const psv item = frame_item();
    for (auto _ : state) {
        BIOfs out(file_path().c_str(), true);
        item.write(&out);
        // Closing is inside the timed loop, as fclose is in BM_Fwrite, so both sides pay for
        // finishing the file.
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * item.rNs().calcStoreSize());
}

void BM_Fwrite(benchmark::State& state) {
    const std::vector<uint8_t> bytes = record_bytes(frame_item());
    for (auto _ : state) {
        FILE* f = std::fopen(file_path().c_str(), "wb");
        // A failed open and a short write are reported the same way. The null test below is still
        // needed, because fclose must not be given a null pointer.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("fwrite failed");
        if (f) std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Called before the timed loop by the three file reading cases, so none of them depends on a
// writing benchmark having run first.
void write_record_file() {
    BIOfs out(file_path().c_str(), true);
    frame_item().write(&out);
    out.close();
}

void BM_RecordFromFile(benchmark::State& state) {
    write_record_file();
    const int64_t size = frame_item().rNs().calcStoreSize();
    for (auto _ : state) {
        BIOfs in(file_path().c_str(), false);
        psv back;
        back.read(&in);
        benchmark::DoNotOptimize(back.get());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_RecordFromFileIntoKeptArray(benchmark::State& state) {
    write_record_file();
    const int64_t size = frame_item().rNs().calcStoreSize();
    // Lives across the loop like the one in BM_RecordFromMemoryIntoKeptArray, while the stream and
    // the item are made anew for each record.
    psv kept;
    kept.init(Array);
    for (auto _ : state) {
        BIOfs in(file_path().c_str(), false);
        psv back;
        read_record(in, back, kept, nullptr);
        benchmark::DoNotOptimize(back.get());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Fread(benchmark::State& state) {
    write_record_file();
    // The buffer has the stored size of one record, so the full count from fread means the whole
    // record was read.
    std::vector<uint8_t> bytes(static_cast<size_t>(frame_item().rNs().calcStoreSize()));
    for (auto _ : state) {
        FILE* f = std::fopen(file_path().c_str(), "rb");
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("fread failed");
        if (f) std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Prints the usual table, then each case's record throughput next to its plain one.
class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    // Colour codes are used only when stdout is a terminal, which keeps redirected output plain.
    SideBySideReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!is_summary_run(run)) continue;
            std::string name = run.run_name.str();
            // The library adds this suffix to benchmarks registered with UseRealTime. It has to go
            // before the name is split: "write to file vs fwrite/record/real_time" becomes the key
            // "write to file vs fwrite" and the side "record". Without the cut, the last part
            // would be "real_time" for both sides.
            const std::string realTime = "/real_time";
            if (name.size() > realTime.size() &&
                name.compare(name.size() - realTime.size(), realTime.size(), realTime) == 0)
                name.resize(name.size() - realTime.size());
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string key = name.substr(0, slash);
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            // The first side to report creates the entry and the other side fills its second
            // field. A side not named "record" counts as plain, and rates are kept in units of
            // 10^6 bytes a second.
            Pair& pair = pairs[key];
            (name.substr(slash + 1) == "record" ? pair.record : pair.plain) =
                rate->second.value / 1e6;
            // The map sorts by key, so the order in which cases were first reported is kept
            // separately for the table.
            if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %12s %8s\n", "case (MB/s)", "record", "plain", "ratio");
        for (const std::string& key : order) {
            const Pair& p = pairs[key];
            // The ratio is record throughput as a share of plain: 4000 against 5000 prints 80%.
            // When the plain side did not run, its rate is still 0 and the ratio prints as 0%
            // instead of dividing by zero.
            std::printf("%-28s %12.0f %12.0f %7.0f%%\n", key.c_str(), p.record, p.plain,
                        p.plain > 0 ? 100.0 * p.record / p.plain : 0.0);
        }
        std::fflush(stdout);
    }

private:
    struct Pair {
        double record = 0.0, plain = 0.0;
    };
    std::map<std::string, Pair> pairs;
    std::vector<std::string> order;
};

// The text before the last slash must be identical for the two halves of a pair, since it is the
// key they meet under. That is why BM_Memcpy and BM_Fread are registered again under several
// names. The file cases use real time because CPU time would leave out waiting for the file
// system.
void register_benchmarks() {
    benchmark::RegisterBenchmark("write to memory vs memcpy/record", BM_RecordToMemory);
    benchmark::RegisterBenchmark("write to memory vs memcpy/plain", BM_Memcpy);
    benchmark::RegisterBenchmark("read from memory vs memcpy/record", BM_RecordFromMemory);
    benchmark::RegisterBenchmark("read from memory vs memcpy/plain", BM_Memcpy);
    benchmark::RegisterBenchmark("read into kept vs memcpy/record",
                                 BM_RecordFromMemoryIntoKeptArray);
    benchmark::RegisterBenchmark("read into kept vs memcpy/plain", BM_Memcpy);
    benchmark::RegisterBenchmark("write to file vs fwrite/record", BM_RecordToFile)->UseRealTime();
    benchmark::RegisterBenchmark("write to file vs fwrite/plain", BM_Fwrite)->UseRealTime();
    benchmark::RegisterBenchmark("read from file vs fread/record", BM_RecordFromFile)
        ->UseRealTime();
    benchmark::RegisterBenchmark("read from file vs fread/plain", BM_Fread)->UseRealTime();
    benchmark::RegisterBenchmark("read file into kept vs fread/record",
                                 BM_RecordFromFileIntoKeptArray)
        ->UseRealTime();
    benchmark::RegisterBenchmark("read file into kept vs fread/plain", BM_Fread)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_benchmarks();
    SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The file cases leave their file behind for one another, so it is removed after the last run.
    // If a filter skipped them all, the call fails and its result is ignored.
    std::remove(file_path().c_str());
    return 0;
}
