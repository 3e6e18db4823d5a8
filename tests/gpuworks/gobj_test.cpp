// The step gobj through the loaded library: which export names write, the
// five files in the working directory, items passed on unchanged with no
// time added, bad meshes refused before a file is touched, failures of the
// writer reported while the stream goes on; and fillRectChecked.
#include "gobj.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "StepBase.h"
#include "cNameSpace.h"
#include "framework/datamodel_memory_bio.h"
#include "handles.h"
#include "pixworks/mesh_test_files.h"
#include "support/step_harness.h"
#include "synthetic_mesh.h"

using mesh_test::file_text;
using mesh_test::scratch;

namespace {

// Loaded at the first call and kept until the process ends, so the steps of every test here come
// from one loaded copy.
const StepLibrary& gpuworks() {
    static StepLibrary library(GPUWORKS_LIBRARY);
    return library;
}

const char* const kFiles[] = {"n_00_tex.jpg", "t_tex.mtl", "t_tri.obj", "tTri.ply", "tTri.jpg"};

// The process works in a new scratch directory while the object lives.
class InDirectory {
public:
    // Leftovers of an earlier run are removed first, because the tests count directory entries.
    // The old working directory is noted before the change so that the destructor can return to
    // it. holds() resolves `path` after the chdir, so it relies on scratch() giving an absolute
    // path.
    explicit InDirectory(const std::string& name) : path(scratch(name)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        EXPECT_EQ(getcwd(here, sizeof(here)), here);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    // The directory itself stays on disk; the next object made with the same name clears it.
    ~InDirectory() { EXPECT_EQ(chdir(here), 0); }
    bool holds(const char* file) const { return std::filesystem::exists(path + "/" + file); }
    const std::string path;

private:
    char here[4096] = {};
};

// Adds an [export] group to a 1 x 1 header and lets `members` fill it, so a test can leave out the
// name or give it another type.
psv export_header(const std::function<void(cNameSpace&)>& members) {
    psv header = make_header(1, 1, "CPU::u_1x16");
    psv group;
    group.init(Struct);
    members(group.rNs());
    header.declare("export", group.rNs(), true);
    return header;
}

psv named(const std::string& name) {
    return export_header([&](cNameSpace& ns) { ns.declare("name", name, true); });
}

// Serialises the item, which turns "unchanged" into a plain comparison of bytes.
std::vector<uint8_t> record_bytes(const psv& item) {
    MemoryBIO out;
    item.write(&out);
    return out.bytes;
}

// Returns the thrown text, or "" when nothing was thrown, so table rows can expect either. An
// exception of another type passes through and fails the test.
std::string thrown_by(const std::function<void()>& action) {
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// One stream of `items` through a new gobj set up by `header`; what it
// passed on and printed.
struct Streamed {
    // The step is handed back alive, since callers still read its collected output and its time
    // after the stream has ended.
    std::unique_ptr<StepUnderTest> step;
    std::string printed;
};

// Sends header, items and end in that order while stdout is captured. It suits streams that are
// not refused: an exception from put would leave the capture open, and gtest allows just one at a
// time.
Streamed stream(psv header, const std::vector<psv>& items) {
    Streamed done{std::make_unique<StepUnderTest>(gpuworks(), "gobj"), ""};
    testing::internal::CaptureStdout();
    done.step->put(header);
    // Each item is copied because put takes a changeable reference and `items` is const.
    for (psv item : items) done.step->put(item);
    done.step->putCopy(make_end());
    done.printed = testing::internal::GetCapturedStdout();
    return done;
}

}  // namespace

// The rows show the rule: ".obj" counts in all lower or all upper case and at any position, so
// "scan.obj.bak" writes but "mesh.Obj" does not. An empty name falls back to out.obj and writes
// too.
TEST(Gobj, AnObjTextAnywhereInTheNameWritesTheFixedFiles) {
    const struct {
        const char* name;
        bool writes;
    } cases[] = {
        {"", true},  // out.obj
        {"x.obj", true},  {"X.OBJ", true},     {"scan.obj.bak", true},
        {"x.ply", false}, {"mesh.Obj", false}, {"mesh", false},
    };
    const psv mesh = synthetic_mesh::mesh_item(synthetic_mesh::one_triangle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each row; files left by a writing row would otherwise fail the
        // next one that must not write.
        InDirectory dir("gobj_names");
        Streamed done = stream(named(c.name), {mesh});
        for (const char* file : kFiles) EXPECT_EQ(dir.holds(file), c.writes) << file;
        // Counting the entries also catches a file written under a name outside kFiles, such as
        // one taken from the export name.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                                std::filesystem::directory_iterator()),
                  c.writes ? 5 : 0)
            << "the files keep their fixed names";
        // The item goes on whether or not files were written.
        EXPECT_EQ(done.step->out.count(CT_DATA), 1);
    }
}

TEST(Gobj, ItemsPassOnUnchangedAndTheStepAddsNoTime) {
    EXPECT_EQ(gpuworks().typeIn("gobj"), "ANY::ANY");
    EXPECT_EQ(gpuworks().typeOut("gobj"), "ANY::ANY");
    InDirectory dir("gobj_items");
    // The middle item is made without a mesh; it must pass between the two meshes without stopping
    // the stream.
    const std::vector<psv> items = {synthetic_mesh::mesh_item(synthetic_mesh::cube()),
                                    make_item(CT_DATA),
                                    synthetic_mesh::mesh_item(synthetic_mesh::one_triangle())};
    // Taken before the stream, so a change the step makes in place shows even if a copy shares its
    // data with the original.
    std::vector<std::vector<uint8_t>> before;
    for (const psv& item : items) before.push_back(record_bytes(item));
    Streamed done = stream(named("x.obj"), items);
    std::vector<const PassedItem*> passed = done.step->out.ofType(CT_DATA);
    // An assertion, because the loop below indexes `passed` up to the number of items.
    ASSERT_EQ(passed.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(record_bytes(passed[i]->item), before[i]) << i;
    EXPECT_EQ(done.step->out.count(CT_HEADER), 1);
    EXPECT_EQ(done.step->out.count(CT_END), 1);
    EXPECT_STREQ(done.step->step->className(), "GPUBase");
    EXPECT_EQ(static_cast<StepBase&>(*done.step->step).time, 0);
    EXPECT_NE(done.printed.find("   GPUBase time =          0 sec \n"), std::string::npos)
        << done.printed;
    // The second mesh replaced the first: one face.
    const std::string obj = file_text(dir.path + "/t_tri.obj");
    // The inner search finds the first face line and the outer one starts a character later, so
    // npos means there is no second face.
    EXPECT_EQ(obj.find("\nf ", obj.find("\nf ") + 1), std::string::npos) << obj;
}

// Each row gets one level further than the last: no group, a group without a name, then a name of
// the wrong type. The exact text is compared, so a failure at another level would not pass.
TEST(Gobj, SetUpRefusesAMissingExportAndANameOfAnotherType) {
    const struct {
        const char* name;
        psv header;
        const char* thrown;
    } cases[] = {
        {"no export", make_header(1, 1, "CPU::u_1x16"), "[export] not found"},
        {"no name", export_header([](cNameSpace& ns) { ns.declare("other", 1, true); }),
         "[name] not found"},
        {"an Int name", export_header([](cNameSpace& ns) { ns.declare("name", 7, true); }),
         "gobj: [name] is of type int, it must be of type string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(gpuworks(), "gobj");
        psv header = c.header;
        EXPECT_EQ(thrown_by([&] { step.put(header); }), c.thrown);
        // A refused header must not reach the next step either.
        EXPECT_EQ(step.out.passed.size(), 0u);
    }
}

TEST(Gobj, ABadMeshIsRefusedBeforeAnyFileIsTouched) {
    InDirectory dir("gobj_bad");
    // The single triangle has vertices 0 to 2, so the index 3 written into row 0 below is the
    // first value out of range.
    psv item = synthetic_mesh::mesh_item(synthetic_mesh::one_triangle());
    *reinterpret_cast<int32_t*>(item["tria"]["Indices"].rCa().getOffset(2, 0, 0)) = 3;
    StepUnderTest step(gpuworks(), "gobj");
    // With this name a good mesh would be written, so the empty directory at the end is due to the
    // refusal and not to the name.
    psv header = named("x.obj");
    step.put(header);
    EXPECT_EQ(thrown_by([&] { step.put(item); }),
              "gobj: [tria.Indices] row 0 names vertex 3, outside 0 to 2");
    // The refused item is not passed on, unlike the ones in
    // WriterFailuresAreReportedAndTheStreamGoesOn.
    EXPECT_EQ(step.out.count(CT_DATA), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(Gobj, WriterFailuresAreReportedAndTheStreamGoesOn) {
    const psv cube = synthetic_mesh::mesh_item(synthetic_mesh::cube());
    const psv empty = synthetic_mesh::mesh_item(synthetic_mesh::empty_mesh());
    // `failures` is the expected rise of the failure count. The empty mesh prints a message but
    // adds 0: having nothing to write is no failure.
    const struct {
        const char* name;
        const char* full;  // a file that leads to the full device
        psv item;
        std::string printed;
        int failures;
    } cases[] = {
        {"the material file", "t_tex.mtl", cube,
         "gobj: writing t_tex.mtl failed: No space left on device err\n", 1},
        {"the debug mesh", "tTri.ply", cube,
         "gobj: writing tTri.ply failed: No space left on device err\n", 1},
        {"an empty mesh", nullptr, empty, "t_tri.obj not written: the mesh has no triangles\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InDirectory dir("gobj_failing");
        if (c.full != nullptr) {
            // Writing to /dev/full always fails with "No space left on device". The link must
            // exist before the stream, so that the writer opens the device under its usual file
            // name.
            ASSERT_EQ(symlink("/dev/full", c.full), 0);
        }
        // The count runs on through the process, so the rows compare its rise and not its value.
        const int failures = failuresGoneOn();
        // The second item shows that the step still works after the failure: both data items and
        // the end must arrive.
        Streamed done = stream(named("x.obj"), {c.item, make_item(CT_DATA)});
        EXPECT_NE(done.printed.find(c.printed), std::string::npos) << done.printed;
        EXPECT_EQ(done.step->out.count(CT_DATA), 2);
        EXPECT_EQ(done.step->out.count(CT_END), 1);
        EXPECT_EQ(failuresGoneOn(), failures + c.failures);
    }
}

TEST(FillRectChecked, FillsAnEmptyRectangleAndRefusesPaintedOnesOrOnesOutside) {
    // The values test the conversion to bytes: 254.9 is cut to 254, and 300 wraps to 300 - 256 =
    // 44 instead of stopping at 255.
    const float colour[3] = {254.9f, 300.0f, 7.0f};
    const struct {
        const char* name;
        // Given as x, y, width, height. In the 6 x 4 image {4, 0, 3, 2} would end at column 7 and
        // {0, 3, 1, 2} at row 5, one too far in both cases.
        AtlasRegion rect;
        bool painted;  // pixel (2, 1) painted beforehand
        std::string thrown;
        int filled;
    } cases[] = {
        {"an empty rectangle", {1, 1, 3, 2}, false, "", 6},
        {"a negative x is left alone", {-1, 1, 3, 2}, false, "", 0},
        {"a negative y is left alone", {1, -2, 3, 2}, false, "", 0},
        {"a painted pixel",
         {1, 1, 3, 2},
         true,
         "fillRectChecked: pixel (2, 1) is painted already",
         0},
        {"beyond the right edge",
         {4, 0, 3, 2},
         false,
         "fillRectChecked: the rectangle of 3 x 2 at (4, 0) leaves the 6 x 4 image",
         0},
        {"beyond the bottom edge",
         {0, 3, 1, 2},
         false,
         "fillRectChecked: the rectangle of 1 x 2 at (0, 3) leaves the 6 x 4 image",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(6 * 4 * 3, 0);
        // Byte (1 * 6 + 2) * 3 + 1 = 25 is the middle channel of pixel (2, 1); one channel other
        // than zero is enough to count as painted.
        if (c.painted) image[(1 * 6 + 2) * 3 + 1] = 9;
        const std::vector<uint8_t> before = image;
        EXPECT_EQ(thrown_by([&] { fillRectChecked(image.data(), 6, 4, c.rect, colour); }),
                  c.thrown);
        int filled = 0;
        for (size_t p = 0; p < 24; ++p) {
            // The three expected bytes are 254, 44 and 7 from `colour`; a 3 x 2 rectangle must
            // give 6 such pixels.
            if (image[p * 3] == 254 && image[p * 3 + 1] == 44 && image[p * 3 + 2] == 7) ++filled;
        }
        EXPECT_EQ(filled, c.filled);
        if (c.filled == 0) {
            // The painted pixel (2, 1) comes after (1, 1) in the rectangle, so a fill that checked
            // while it wrote would already have changed the image.
            EXPECT_EQ(image, before) << "nothing changes";
        }
    }
}
