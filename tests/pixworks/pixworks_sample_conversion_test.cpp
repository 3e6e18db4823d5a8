// cf2u and cu2f: float samples and offset-binary 16-bit samples.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CTexture.h"
#include "handles.h"

#include "pixworks_fixture.h"

namespace {

// The step's outputs for `inputs`, passed as one frame of inputs.size() x 1
// through a stream of that size.
template <class In, class Out>
std::vector<Out> converted(const char* stepName, const char* format, eMode mode, const std::vector<In>& inputs) {
    // The caller has to name types that agree with the formats: float goes with f_1x32 and
    // uint16_t with u_1x16. The header must be put before the frame, because it sets the step up
    // for this width.
    StepUnderTest step(pixworks(), stepName);
    int width = static_cast<int>(inputs.size());
    psv header = make_header(width, 1, format);
    step.put(header);
    TestFrame frame(mode, width, 1);
    for (int x = 0; x < width; ++x) frame.at<In>(x, 0) = inputs[x];
    step.putCopy(frame.item());
    std::vector<Out> outputs;
    // at() throws when the step passed no data item, so the test fails there instead of reading
    // through a missing entry.
    const PassedItem& passed = *step.out.ofType(CT_DATA).at(0);
    for (int x = 0; x < width; ++x) outputs.push_back(sample_at<Out>(passed.pixels, x, 0));
    return outputs;
}

}  // namespace

// All cases travel in one frame of a single row, so output i belongs to case i.
TEST(SampleConversion, Cf2uMapsFloatsToOffsetBinaryWithClamping) {
    struct Case {
        const char* name;
        float in;
        uint16_t out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The fraction is dropped after 32768 has been added, which rounds down on both sides of zero:
    // 0.5 gives 32768.5 and then 32768, -0.5 gives 32767.5 and then 32767. The lower limit is
    // -32767, so -32768 also ends at 1. NaN goes to the top like infinity.
    const Case cases[] = {{"zero", 0.0f, 32768},       {"half truncates", 0.5f, 32768},
                          {"minus half", -0.5f, 32767}, {"minus one and a half", -1.5f, 32766},
                          {"top", 32767.0f, 65535},    {"above top", 40000.0f, 65535},
                          {"bottom", -32767.0f, 1},    {"below bottom", -40000.0f, 1},
                          {"minus 32768", -32768.0f, 1}, {"NaN", nan, 65535},
                          {"infinity", inf, 65535},    {"minus infinity", -inf, 1},
                          {"just below bottom", -32767.5f, 1}, {"one", 1.0f, 32769}};
    std::vector<float> inputs;
    for (const Case& c : cases) inputs.push_back(c.in);
    std::vector<uint16_t> outputs = converted<float, uint16_t>("cf2u", "CPU::f_1x32", fmt::f_1x32, inputs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(outputs[i], cases[i].out);
    }
}

TEST(SampleConversion, Cu2fMapsOffsetBinaryToExactFloats) {
    std::vector<uint16_t> inputs{0, 1, 32767, 32768, 32769, 65535};
    std::vector<float> outputs = converted<uint16_t, float>("cu2f", "CPU::u_1x16", fmt::u_1x16, inputs);
    // Input 0 maps to -32768, a value that cf2u would clamp; only 1 to 65535 survive the way
    // through both steps.
    const float expected[] = {-32768.0f, -32767.0f, -1.0f, 0.0f, 1.0f, 32767.0f};
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(outputs[i], expected[i]);
    }
}

TEST(SampleConversion, Cf2uThenCu2fGivesBackEveryWholeSampleRowByRow) {
    // 257 x 255 = 65535 samples: -32767 .. 32767 in row order, odd width.
    const int width = 257, height = 255;
    StepUnderTest back(pixworks(), "cu2f");
    // The chain runs from cf2u to cu2f to the recorder. It is linked by a raw pointer, and `back`
    // is declared first so that it outlives the step pointing to it.
    std::unique_ptr<cChain> forth = pixworks().create("cf2u");
    forth->setNext(back.step.get());
    psv header = make_header(width, height, "CPU::f_1x32");
    forth->put(header);
    // The format is rewritten twice on its way: cf2u announces u_1x16, the one format cu2f takes,
    // and cu2f turns it back into f_1x32.
    ASSERT_EQ(back.out.passed.back().eventType, CT_HEADER);
    EXPECT_EQ(back.out.passed.back().item["dataFormat"].rString(), "CPU::f_1x32");

    TestFrame frame(fmt::f_1x32, width, height);
    // Sample (0, 0) is -32767, sample (128, 127) is 0 and the last one is 32767, so a swapped or
    // shifted row shows up as wrong values.
    frame.fill<float>([&](int x, int y) { return static_cast<float>(y * width + x - 32767); });
    psv item = frame.item();
    // A member that neither step knows must come out at the far end with its value.
    item.declare("frame", 8, true);
    forth->put(item);
    ASSERT_EQ(back.out.count(CT_DATA), 1);
    const PassedItem& passed = *back.out.ofType(CT_DATA)[0];
    EXPECT_EQ(passed.item["frame"].rInt(), 8);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        // Mismatches are counted, so that a broken step reports one number and not thousands of
        // failures. The comparison is exact because whole numbers of this size fit a float.
        for (int x = 0; x < width; ++x) mismatches += sample_at<float>(passed.pixels, x, y) != y * width + x - 32767;
    }
    EXPECT_EQ(mismatches, 0);
}

// The input format sets the step up; another known one is refused naming
// both, an unknown one is marked 1004 once and rewritten.
TEST(SampleConversion, HeaderOfAnotherFormatIsRefusedAnUnknownOneMarked) {
    struct Case {
        const char* step;
        const char* format;
        int passedAs;         // 0: refused
        const char* written;  // or the refusal
    };
    // Names are matched in full: f_1x32n is refused although it begins with f_1x32. GPU::f_1x32 is
    // a known format and is refused, while GPU::something is unknown and travels on as CT_NOFORMAT
    // with the step's output format written into it.
    const Case cases[] = {
        {"cf2u", "CPU::f_1x32", CT_HEADER, "CPU::u_1x16"},
        {"cu2f", "CPU::u_1x16", CT_HEADER, "CPU::f_1x32"},
        {"cf2u", "CPU::x_9x9", CT_NOFORMAT, "CPU::u_1x16"},
        {"cu2f", "GPU::something", CT_NOFORMAT, "CPU::f_1x32"},
        {"cf2u", "CPU::u_1x16", 0, "cf2u: [dataFormat] is CPU::u_1x16, the step takes f_1x32 only"},
        {"cf2u", "CPU::f_1x32n", 0,
         "cf2u: [dataFormat] is CPU::f_1x32n, the step takes f_1x32 only"},
        {"cu2f", "CPU::f_1x32", 0, "cu2f: [dataFormat] is CPU::f_1x32, the step takes u_1x16 only"},
        {"cu2f", "GPU::f_1x32", 0, "cu2f: [dataFormat] is GPU::f_1x32, the step takes u_1x16 only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " given " + c.format);
        StepUnderTest step(pixworks(), c.step);
        std::unique_ptr<cChain> after = pixworks().create("cbuff");  // would print when set up
        step.step->setNext(after.get());
        after->setNext(&step.out);
        psv header = make_header(3, 2, c.format);
        // The key is present in each case, so cbuff's silence cannot be blamed on a missing buffer
        // size.
        set_group_int(header, "Buff", "Size", 1);
        if (c.passedAs == 0) {
            EXPECT_EQ(thrown_by([&] { step.put(header); }), c.written);
            // A refused header must not reach the next step even in part.
            EXPECT_EQ(step.out.passed.size(), 0u);
            continue;
        }
        // Comparing the two truth values tests both directions: cbuff sets itself up after an
        // accepted header and must stay silent after a marked one.
        EXPECT_EQ(stdout_of([&] { step.put(header); }).find("CPUDBuff::init OK") != std::string::npos,
                  c.passedAs == CT_HEADER);
        // One item only, although two steps handled the header: the mark is neither repeated nor
        // followed by a normal header.
        ASSERT_EQ(step.out.passed.size(), 1u);
        EXPECT_EQ(step.out.passed[0].eventType, c.passedAs);
        EXPECT_EQ(step.out.passed[0].item["dataFormat"].rString(), c.written);
    }
}

TEST(SampleConversion, HeaderWithoutFormatFailsBeforeAnythingIsPassed) {
    for (const char* name : {"cf2u", "cu2f"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        // Without a format name the header carries no [dataFormat], and the step must fail on the
        // lookup before it passes anything on.
        psv header = make_header(3, 2, nullptr);
        EXPECT_EQ(thrown_by([&] { step.put(header); }), "[dataFormat] not found");
        EXPECT_EQ(step.out.passed.size(), 0u);
    }
}

TEST(SampleConversion, EmptyFramesStillPassAnItem) {
    // Width 0 gives rows without samples and height 0 gives no rows at all; both must still send
    // one item for the frame.
    for (auto size : {std::pair{0, 3}, std::pair{4, 0}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        StepUnderTest step(pixworks(), "cu2f");
        psv header = make_header(size.first, size.second, "CPU::u_1x16");
        step.put(header);
        TestFrame frame(fmt::u_1x16, size.first, size.second);
        step.putCopy(frame.item());
        EXPECT_EQ(step.out.count(CT_DATA), 1);
    }
}

// Last in its stage, a step gets another output array with every frame (the
// ring swaps it for one the next stage has read); large frames are then
// written with stores that bypass the cache. Each frame must still be whole
// and right, also into arrays that held other values.
TEST(SampleConversion, FramesIntoArraysSwappedInBetweenAreWholeAndRight) {
    struct Case {
        const char* step;
        const char* format;
        eMode in;
        eMode out;
    };
    const Case cases[] = {{"cu2f", "CPU::u_1x16", fmt::u_1x16, fmt::f_1x32},
                          {"cf2u", "CPU::f_1x32", fmt::f_1x32, fmt::u_1x16}};
    // Above and below the size from which the stores bypass the cache; odd
    // widths leave a tail after the vector loop.
    const std::pair<int, int> sizes[] = {{1031, 517}, {61, 7}};
    for (const Case& c : cases) {
        for (auto [width, height] : sizes) {
            SCOPED_TRACE(std::string(c.step) + " " + std::to_string(width) + " x " +
                         std::to_string(height));
            StepUnderTest step(pixworks(), c.step);
            psv header = make_header(width, height, c.format);
            step.put(header);
            // Keeps the exchanged textures alive over the rounds; odd rounds take the last one
            // again.
            std::vector<std::unique_ptr<CTexture>> swapped;
            for (int round = 0; round < 4; ++round) {
                // The input samples of the round, from which the expected
                // outputs are computed (the step exchanges the frame's pixels
                // away).
                const auto shortSample = [round](int x, int y) {
                    // The cast wraps modulo 65536. The term with `round` shifts each sample by
                    // 4099, so an output left over from the round before cannot pass for a right
                    // one.
                    return static_cast<uint16_t>(x * 31 + y * 977 + round * 4099);
                };
                const auto floatSample = [round](int x, int y) {
                    // The values run from -35000.5 to at most 34999.5, beyond both clamp limits,
                    // and the half makes the truncation count.
                    return static_cast<float>((x * 31 + y * 977 + round * 4099) % 70001) - 35000.5f;
                };
                TestFrame frame(c.in, width, height);
                if (c.in == fmt::u_1x16) {
                    frame.fill<uint16_t>(shortSample);
                } else {
                    frame.fill<float>(floatSample);
                }
                step.putCopy(frame.item());
                const PassedItem& passed = step.out.passed.back();
                ASSERT_EQ(passed.eventType, CT_DATA);
                int wrong = 0;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        if (c.out == fmt::f_1x32) {
                            const float expected = static_cast<float>(shortSample(x, y)) - 32768.0f;
                            wrong += sample_at<float>(passed.pixels, x, y) != expected;
                        } else {
                            float v = floatSample(x, y);
                            // The inputs hold no NaN, so plain comparisons do. -35000.5 is clamped
                            // to -32767 and gives 1; -0.5 gives 32767.
                            v = v < 32767.0f ? v : 32767.0f;
                            v = v > -32767.0f ? v : -32767.0f;
                            const auto expected =
                                static_cast<uint16_t>(static_cast<int32_t>(v + 32768.0f));
                            wrong += sample_at<uint16_t>(passed.pixels, x, y) != expected;
                        }
                    }
                }
                EXPECT_EQ(wrong, 0) << "round " << round;
                // As the ring does: the step's output entry swaps with a
                // texture of other contents (alternately fresh and reused).
                if (round % 2 == 0) {
                    // Rounds 0 and 2 bring in a new texture. Round 1 swaps back the array that
                    // round 0 wrote, so round 2 writes over old results and rounds 1 and 3 over
                    // the fill pattern.
                    swapped.emplace_back(CTexture::make(c.out, width, height));
                    cArray* other = getPhA(swapped.back()->handle);
                    // A sample the step leaves out keeps these bytes and reads as 0x5a5a instead
                    // of a plausible zero.
                    std::memset(other->data, 0x5a, other->sizeOf());
                }
                ex(passed.handle, swapped.back()->handle);
            }
        }
    }
}
