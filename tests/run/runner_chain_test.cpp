// Chain building from step libraries, and the built-in steps.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChainBuilder.h"
#include "EvMerger.h"
#include "dlChain.h"
#include "rTest.h"
#include "runner_chain_fixture.h"

using runner_chain::Collector;
using runner_chain::stage_block;

namespace {

// The build supplies the library paths through these macros, so the tests do not depend on the
// working directory to name them.
const std::string kSteps = TEST_STEPS_LIBRARY;
const std::string kExtras = TEST_EXTRAS_LIBRARY;
const std::string kNoHandles = TEST_NOHANDLES_LIBRARY;
// 5 + 260 = 265 characters, which puts the name just past the 256 that its case below is about.
const std::string kLongStep = "step_" + std::string(260, 'x');

// A stage's chain builder whose chain ends in a collector.
struct StageChain {
    // The stage name is the key the builder looks up in the block, so its odd spelling must match
    // the key that stage_block declares. Both links are set before any put, because a put of a
    // header builds the chain and sends the block on to the end.
    StageChain() {
        builder.stageName = "stageBulder";
        builder.setNext(&end);
    }

    // Reads the built chain, not the requested list: converters the builder inserted appear here,
    // while the init step and the collector do not.
    std::vector<std::string> classNames() const {
        std::vector<std::string> names;
        for (const auto& step : builder.steps) names.push_back(step->className());
        return names;
    }

    ChainBuilder builder;
    Collector end;
};

// googletest makes a new fixture object for each test, so each one starts with an unbuilt builder
// and an empty collector.
class ChainBuilderTest : public ::testing::Test, protected StageChain {
protected:
    // Repeated calls are harmless: only the first finds handleBase null and makes the pool, and
    // later tests share it.
    void SetUp() override { runner_chain::bind_pool(); }
};

// The builder reports a refusal by throwing a C string, which is copied into the returned string
// here. An empty result means that put returned normally; an exception of another type passes
// through and fails the test.
std::string failure_of(ChainBuilder& builder, psv& header) {
    try {
        builder.put(header);
    } catch (const char* text) {
        return text;
    }
    return "";
}

}  // namespace

TEST_F(ChainBuilderTest, BuildsListedStepsAndSendsTheBlockDownAsHeader) {
    psv block = stage_block({kSteps}, {"tsource", "tpass"});
    builder.put(block);
    EXPECT_TRUE(builder.built);
    EXPECT_EQ(classNames(), std::vector<std::string>({"CPUBase", "tpass"}));
    ASSERT_EQ(end.eventTypes(), std::vector<int>({1001}));
    // The width of 8 that stage_block puts under "tsource" comes out as dataX, which shows that
    // the source step filled in the header before it reached the end.
    EXPECT_EQ(end.items[0]["dataX"].rInt(), 8);
    EXPECT_EQ(builder.gpuInit, nullptr);
}

TEST_F(ChainBuilderTest, FindsStepsByTheRulesOfLibraryOrderBuiltInsAndConverters) {
    // The name ends in .dll on purpose: for teststeps.dll the loader is expected to find
    // libteststeps.so in the same directory.
    const std::string dllName = std::string(TEST_STEP_LIBRARY_DIR) + "/teststeps.dll";
    struct Case {
        const char* name;
        std::vector<std::string> libraries;
        std::vector<std::string> steps;
        std::vector<std::string> chain;
        std::size_t headersOut;  // a merger keeps the block to itself
    };
    // Class names reveal which library answered. Both libraries provide "tpass", but the one in
    // kExtras calls its class "shadowpass", so swapping the two paths changes the expected chain.
    // In the converter row three requested steps become five: c2gu goes in before tgpu and g2cu
    // after it.
    const std::vector<Case> cases = {
        {"empty name is the program itself, not the libraries",
         {""},
         {"rtest", "tpass"},
         {"cChain"},
         0},
        {"merge without the program among the libraries",
         {kSteps},
         {"merge", "merger"},
         {"cChain", "cChain"},
         0},
        {"empty preload still has merge", {}, {"merge"}, {"cChain"}, 0},
        {"empty preload has nothing else", {}, {"merge", "tpass"}, {"cChain"}, 0},
        {"first listed library wins", {kSteps, kExtras}, {"tpass"}, {"tpass"}, 1},
        {"first listed library wins, reversed", {kExtras, kSteps}, {"tpass"}, {"shadowpass"}, 1},
        {"converters between cores",
         {kSteps, kExtras},
         {"tsource", "tgpu", "tsource"},
         {"CPUBase", "c2gu", "tgpu", "g2cu", "CPUBase"},
         1},
        {"step name longer than 256 characters", {kExtras}, {kLongStep}, {"longname"}, 1},
        {"dll name loads lib<stem>.so", {dllName}, {"tpass"}, {"tpass"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A builder keeps its chain and its built state, so each row needs its own instead of the
        // fixture's.
        StageChain local;
        psv block = stage_block(c.libraries, c.steps);
        std::string failure = failure_of(local.builder, block);
        // An expected chain shorter than the step list marks a row that must fail. With {"merge",
        // "tpass"} against {"cChain"}, 1 < 2. In both such rows the missing step is tpass, hence
        // the fixed text; their headersOut is not compared. A new failing row must keep to this
        // convention.
        if (c.chain.size() < c.steps.size()) {
            EXPECT_NE(failure.find("step [tpass] is provided by no loaded library"),
                      std::string::npos)
                << failure;
            continue;
        }
        EXPECT_EQ(failure, "");
        EXPECT_EQ(local.classNames(), c.chain);
        EXPECT_EQ(local.end.items.size(), c.headersOut);
    }
}

TEST_F(ChainBuilderTest, EmptyNameGivesTheBuiltInClasses) {
    psv block = stage_block({""}, {"rtest", "merge"});
    testing::internal::CaptureStdout();
    builder.put(block);
    std::string printed = testing::internal::GetCapturedStdout();
    // Stops the test before the indexing below if the chain came out with another length.
    ASSERT_EQ(builder.steps.size(), 2u);
    // Both built-in steps report "cChain" as their class name, so only the dynamic type can tell
    // them apart.
    EXPECT_NE(dynamic_cast<rTest*>(builder.steps[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<EvMerger*>(builder.steps[1].get()), nullptr);
    // rfind with position 0 is a prefix test. Only the start is compared, because the step also
    // prints the block that passes through it.
    EXPECT_EQ(printed.rfind("Test\n", 0), 0u);
}

TEST_F(ChainBuilderTest, RefusesChainsItCannotBuildCompletely) {
    struct Case {
        const char* name;
        psv block;
        std::string failure;
    };
    // Takes the block by value and returns it changed, so each row below removes a key from a
    // block built for that row alone.
    auto without = [](psv block, const char* key) {
        block["stageBulder"].remove(key, true);
        return block;
    };
    psv noBuilder = stage_block({kSteps}, {"tpass"});
    noBuilder.remove("stageBulder", true);
    // The list is present but has no elements, which is a different refusal from a missing key.
    psv emptyList = stage_block({kSteps}, {});
    psv useNamesNothing = stage_block({kSteps}, {"tpass"});
    // "use" holds the name of the member that lists the steps. stage_block declares no member
    // "other", so the lookup must fail under that name and not under "use".
    useNamesNothing["stageBulder"]["use"].rString() = "other";
    // Each text is matched as a part of the message. The converter row lists kSteps alone; the
    // same tsource and tgpu pair builds in the earlier test, where kExtras is listed too and c2gu
    // can be found.
    const std::vector<Case> cases = {
        {"unknown step", stage_block({kSteps}, {"tsource", "nosuch"}),
         "step [nosuch] is provided by no loaded library"},
        {"converter that no library provides", stage_block({kSteps}, {"tsource", "tgpu"}),
         "converter step [c2gu] is provided by no loaded library"},
        {"library without set_handles", stage_block({kNoHandles}, {"tpass"}),
         " SetHandle DLL error!!!! ["},
        {"library that cannot be loaded", stage_block({"nosuchlib.so"}, {"tpass"}),
         "dlChain handle ==0 [nosuchlib.so]"},
        {"no builder block", noBuilder, "[stageBulder] not found"},
        {"no preload", without(stage_block({kSteps}, {"tpass"}), "preload"), "[preload] not found"},
        {"no use", without(stage_block({kSteps}, {"tpass"}), "use"), "[use] not found"},
        {"use names no member", useNamesNothing, "[other] not found"},
        {"empty step list", emptyList, "names no step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageChain local;
        // put takes a non-const reference while the table is const, so the row's block is copied
        // first.
        psv block = c.block;
        std::string failure = failure_of(local.builder, block);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
        // A refusal must leave nothing half done: the builder is not marked as built, no header
        // has reached the end, and the library lock is free again although put was left by an
        // exception.
        EXPECT_FALSE(local.builder.built);
        EXPECT_TRUE(local.end.items.empty());
        EXPECT_TRUE(m_mutex_g.try_lock()) << "the library lock is still held";
        // A successful try_lock takes the lock, so it has to be given back before the next row
        // builds and checks again.
        m_mutex_g.unlock();
    }
}

TEST_F(ChainBuilderTest, CpuStepSeesTheBlockOnceAndInitStaysOutsideTheChain) {
    psv withCpu = stage_block({kSteps, kExtras}, {"tpass"});
    // This member is what differs from an ordinary block: it makes the builder create the init
    // step, which is kept in gpuInit and not in steps. The marks cpuSeen and cpuAlive in the
    // header that arrives show that the block went through it.
    withCpu.declare("cpu", 1, true);
    builder.put(withCpu);
    ASSERT_EQ(end.items.size(), 1u);
    EXPECT_EQ(end.items[0]["cpuSeen"].rInt(), 1);
    EXPECT_EQ(end.items[0]["cpuAlive"].rInt(), 1);
    ASSERT_NE(builder.gpuInit, nullptr);
    EXPECT_STREQ(builder.gpuInit->className(), "init");
    EXPECT_EQ(classNames(), std::vector<std::string>({"tpass"}));

    // Counterpart without the "cpu" member: kExtras is still listed, yet the header must arrive
    // without the mark, so listing the library is not enough to bring the step in.
    ChainBuilder plain;
    plain.stageName = "stageBulder";
    Collector plainEnd;
    plain.setNext(&plainEnd);
    psv withoutCpu = stage_block({kExtras}, {"tpass"});
    plain.put(withoutCpu);
    EXPECT_FALSE(plainEnd.items[0].isFound("cpuSeen"));
}

TEST_F(ChainBuilderTest, DropsItemsBeforeTheHeaderAndEndsAfterTheEndItem) {
    // No header has come yet, so there is no chain to take this item and it is dropped.
    psv early = make_item(1002);
    builder.put(early);
    EXPECT_TRUE(end.items.empty());

    psv block = stage_block({kSteps}, {"tpass"});
    builder.put(block);
    psv data = make_item(1002);
    builder.put(data);
    // Once the chain is built, a further 1001 travels down it like other items and does not start
    // a new build.
    psv second = make_item(1001);
    builder.put(second);
    psv finish = make_item(1003);
    builder.put(finish);
    // The end item is itself forwarded, then the builder drops back to unbuilt and sets finished,
    // so the late item goes nowhere. Of six items put in, four arrive.
    EXPECT_FALSE(builder.built);
    EXPECT_TRUE(builder.finished);
    psv late = make_item(1002);
    builder.put(late);
    EXPECT_EQ(end.eventTypes(), std::vector<int>({1001, 1002, 1001, 1003}));
}

TEST(RunnerLoader, CreateReturnsNullForAStepTheLibraryLacks) {
    runner_chain::bind_pool();
    dlChain library(kSteps);
    // Hands the library the process's handle pool before any step is created from it.
    library.sethandle(handleBase);
    // At this level a missing step is a null result; the exception with the step's name comes from
    // the builder.
    EXPECT_EQ(library.create("nosuch"), nullptr);
    EXPECT_EQ(library.create(std::string(300, 'q')), nullptr);
    // The caller owns the created step. It is declared after the library, so it is destroyed
    // first, while the object that loaded its code still exists.
    std::unique_ptr<cChain> step(library.create("tpass"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->typeIn, "ANY::ANY");
}

TEST(RunnerBuiltInSteps, EveryListedStepIsExportedAndTakesAWholeStream) {
    runner_chain::bind_pool();
// Each STEP entry of the included list expands to its name as a string and a comma, which fills
// the vector. The macro must be defined before the include and is removed afterwards.
#define STEP(stepName, StepClass) #stepName,
    const std::vector<std::string> listed = {
#include "builtin_steps.def"
    };
#undef STEP
    // Pins names and order, so adding a built-in step means changing this line as well.
    ASSERT_EQ(listed, std::vector<std::string>({"rtest", "merge", "merger"}));
    // A null path gives a handle to the running program. dlsym finds a function there only if the
    // executable exports it in its dynamic symbol table, which depends on how it is linked.
    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    dlChain program("");
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        using TypeText = const char* (*)();
        for (const char* prefix : {"getTypeIn", "getTypeOut"}) {
            // The symbol is the prefix joined directly to the step name, for example
            // getTypeInmerge.
            auto type = reinterpret_cast<TypeText>(dlsym(self, (prefix + name).c_str()));
            ASSERT_NE(type, nullptr) << prefix << name << " is not exported";
            EXPECT_STREQ(type(), "ANY::ANY");
        }
        // The rtest step prints when made, used and destroyed. The inner block destroys the step
        // before the capture ends, which keeps all of that out of the test log.
        testing::internal::CaptureStdout();
        {
            std::unique_ptr<cChain> step(program.create(name));
            ASSERT_NE(step, nullptr);
            EXPECT_EQ(step->typeIn, "ANY::ANY");
            EXPECT_EQ(step->typeOut, "ANY::ANY");
            Collector end;
            step->setNext(&end);
            for (int type : {1001, 1002, 1003}) {
                psv item = make_item(type);
                step->put(item);
            }
            // Only the last item is compared, because the steps differ in how many they send:
            // rtest forwards all three, while a merger holds back the single 1001.
            EXPECT_EQ(end.eventTypes().back(), 1003);
        }
        testing::internal::GetCapturedStdout();
    }
    dlclose(self);
}

TEST(RunnerBuiltInSteps, MergerHoldsTheFirstHeaderAndSendsTheMergedOneForEachLaterHeader) {
    EvMerger merger;
    Collector end;
    merger.setNext(&end);
    psv data = make_item(1002);
    merger.put(data);
    ASSERT_EQ(end.eventTypes(), std::vector<int>({1002}));
    EXPECT_TRUE(end.items[0].sharesWith(data)) << "items other than headers pass unchanged";

    psv own = make_item(1001);
    own.declare("mine", 1, true);
    own.declare("both", 1, true);
    merger.put(own);
    EXPECT_EQ(end.items.size(), 1u) << "a single header never leaves";
    // Changes the caller's item after the put. If the merger shared its storage, the 99 would show
    // up in the merged header below.
    own["mine"].rInt() = 99;

    psv input = make_item(1001);
    input.declare("theirs", 2, true);
    input.declare("both", 2, true);
    merger.put(input);
    ASSERT_EQ(end.items.size(), 2u);
    EXPECT_FALSE(end.items[1].sharesWith(merger.header))
        << "each merged header leaves as a copy of its own";
    EXPECT_EQ(end.items[1]["mine"].rInt(), 1) << "the held header is a deep copy";
    EXPECT_EQ(end.items[1]["theirs"].rInt(), 2);
    EXPECT_EQ(end.items[1]["both"].rInt(), 1) << "the held header wins conflicts";

    psv third = make_item(1001);
    third.declare("third", 3, true);
    merger.put(third);
    ASSERT_EQ(end.items.size(), 3u);
    EXPECT_EQ(end.items[2]["third"].rInt(), 3);
    // "theirs" came with the second header and is still present in the third result, so merges
    // accumulate in the held header.
    EXPECT_EQ(end.items[2]["theirs"].rInt(), 2);
    EXPECT_FALSE(end.items[1].isFound("third"))
        << "a header already sent is not changed by later merges";
}

// The frames that follow a later header are those it describes: its frame
// size and format win over the held ones, while the held settings stay.
TEST(RunnerBuiltInSteps, MergerPassesEachLaterHeaderWithItsOwnFrameDescription) {
    EvMerger merger;
    Collector end;
    merger.setNext(&end);
    psv own = make_item(1001);
    // No input below has a width of 9, so a held value that leaked into a sent header would be
    // noticed.
    own.declare("dataX", 9, true);
    own.declare("setting", 1, true);
    merger.put(own);
    struct Input {
        int width, height;
        const char* format;
        const char* video;  // null: none
    };
    // Only the first row has a VideoFormat, so the later rows check that it does not linger from
    // an earlier merge. The last two rows have the same size and differ in format alone.
    const Input inputs[] = {{8, 6, "CPU::u_1x16", "YUYV16"},
                            {4, 2, "CPU::u_1x8", nullptr},
                            {4, 2, "CPU::f_1x32", nullptr}};
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.format);
        psv header = make_item(1001);
        header.declare("dataX", in.width, true);
        header.declare("dataY", in.height, true);
        header.declare("dataFormat", std::string(in.format), true);
        header.declare("setting", 2, true);
        if (in.video != nullptr) header.declare("VideoFormat", std::string(in.video), true);
        merger.put(header);
        const psv& sent = end.items.back();
        EXPECT_EQ(sent["dataX"].rInt(), in.width);
        EXPECT_EQ(sent["dataY"].rInt(), in.height);
        EXPECT_EQ(sent["dataFormat"].rString(), in.format);
        EXPECT_EQ(sent.isFound("VideoFormat"), in.video != nullptr);
        EXPECT_EQ(sent["setting"].rInt(), 1) << "the held settings win";
    }
    // Three later headers give three items; the first one, held by the merger, adds none.
    EXPECT_EQ(end.items.size(), 3u);
}

TEST(RunnerBuiltInSteps, TestStepPrintsEachItemAndForwardsIt) {
    Collector end;
    testing::internal::CaptureStdout();
    {
        rTest step;
        step.setNext(&end);
        for (int type : {1001, 1002, 1003}) {
            psv item = make_item(type);
            step.put(item);
        }
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "Test\n"
              "Test::Int eventType = 1001;\n\n\n"
              "Test::Int eventType = 1002;\n\n\n"
              "Test::Int eventType = 1003;\n\n\n"
              "~Test\n");
    EXPECT_EQ(end.eventTypes(), std::vector<int>({1001, 1002, 1003}));
}

// When no candidate loads, the reason given is that of the last candidate
// file that exists (here a file in the program's directory that is no
// library), else that of the name as given.
TEST(LibraryLookup, FailureNamesTheReasonOfAFileThatExists) {
    // Resolves the running executable through Linux's /proc, so the files are placed beside the
    // program whatever the working directory is.
    const std::filesystem::path directory =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // The process id keeps test processes running at the same time from using each other's files.
    const std::string stem = "brokenlib" + std::to_string(getpid());
    struct Case {
        const char* name;
        std::string library;
        std::string brokenFile;  // written into the program's directory
        std::string reasonHolds;
    };
    const std::vector<Case> cases = {
        {"dll name, its lib<stem>.so broken", stem + ".dll", "lib" + stem + ".so",
         (directory / ("lib" + stem + ".so")).string()},
        {"dll name, the dll itself broken", stem + ".dll", stem + ".dll",
         (directory / (stem + ".dll")).string()},
        {"plain name broken", stem + ".so", stem + ".so", (directory / (stem + ".so")).string()},
        {"nothing there", stem + ".dll", "", stem + ".dll: cannot open shared object file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With an empty brokenFile this path is the program's directory itself, hence the guards
        // before writing and removing.
        const std::filesystem::path broken = directory / c.brokenFile;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the load is tried.
        if (!c.brokenFile.empty()) std::ofstream(broken) << "no library";
        std::string failure;
        try {
            dlChain library(c.library);
        } catch (const char* text) {
            failure = text;
        }
        if (!c.brokenFile.empty()) std::filesystem::remove(broken);
        // The message must start with the name as requested; the reason after it may speak of a
        // different file, such as lib<stem>.so.
        EXPECT_EQ(failure.rfind("dlChain handle ==0 [" + c.library + "]: ", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.reasonHolds), std::string::npos) << failure;
        if (!c.brokenFile.empty()) {
            // "No such file" would mean that the reason came from a candidate that is absent and
            // had hidden the one that exists.
            EXPECT_EQ(failure.find("No such file"), std::string::npos) << failure;
        }
    }
}
