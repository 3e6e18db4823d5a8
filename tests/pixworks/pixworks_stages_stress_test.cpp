// Chains of pixworks steps on several threads at once, as stages run them:
// each chain is used by its own thread only, all share the one handle pool.
#include <thread>
#include <vector>

#include "pixworks_fixture.h"

namespace {

// cu2f -> cf2u -> cdown1 -> collector, for frames of width x height.
struct Chain {
    Chain(int width, int height) {
        toFloat = pixworks().create("cu2f");
        down = pixworks().create("cdown1");
        toShort = pixworks().create("cf2u");
        toFloat->setNext(toShort.get());
        toShort->setNext(down.get());
        // The last step gets the address of a member, so a Chain must stay where it was built;
        // holding chains by pointer lets the vector grow without moving one.
        down->setNext(&out);
        psv header = make_header(width, height, "CPU::u_1x16");
        toFloat->put(header);
    }

    std::unique_ptr<cChain> toFloat, down, toShort;
    Collector out;
};

}  // namespace

TEST(PixworksStages, ChainsOnSeveralThreadsKeepTheirFramesApart) {
    const int chains = 4, frames = 60, width = 34, height = 18;
    std::vector<std::unique_ptr<Chain>> built;
    std::vector<std::unique_ptr<TestFrame>> inputs;
    for (int c = 0; c < chains; ++c) {
        built.push_back(std::make_unique<Chain>(width, height));
        inputs.push_back(std::make_unique<TestFrame>(fmt::u_1x16, width, height));
    }
    std::vector<int> mismatches(chains, 0);
    std::vector<std::string> failures(chains);
    std::vector<std::thread> threads;
    for (int c = 0; c < chains; ++c) {
        // The loop goes on changing c, hence the copy; each thread writes only to element c of the
        // shared vectors, and these are read after the joins.
        threads.emplace_back([&, c] {
            try {
                for (int i = 0; i < frames; ++i) {
                    // Chain 0 sends 1 to 60 and chain 3 sends 3001 to 3060: no value is zero or
                    // sent twice, so a pixel from another chain or an earlier frame counts as a
                    // mismatch.
                    uint16_t value = static_cast<uint16_t>(1000 * c + i + 1);
                    inputs[c]->fill<uint16_t>([value](int, int) { return value; });
                    psv item = inputs[c]->item();
                    built[c]->toFloat->put(item);
                    const cArray& pixels = built[c]->out.passed.back().pixels;
                    // The 34 x 18 frame arrives as 17 x 9, and a frame of one value must keep that
                    // value through both conversions and the halving.
                    for (int y = 0; y < height / 2; ++y) {
                        for (int x = 0; x < width / 2; ++x) mismatches[c] += sample_at<uint16_t>(pixels, x, y) != value;
                    }
                }
            } catch (const char* text) {
                // An exception leaving a thread's function would end the whole program, so the
                // text is kept for the main thread to report.
                failures[c] = text;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int c = 0; c < chains; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(failures[c], "");
        EXPECT_EQ(built[c]->out.count(CT_DATA), frames);
        EXPECT_EQ(mismatches[c], 0);
    }
}
