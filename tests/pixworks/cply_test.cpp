// The step cply through the loaded library: the kind each export name
// selects, what each item writes, items passed on unchanged, bad members
// refused before a file is touched, and files that cannot be written
// reported while the stream goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "framework/datamodel_memory_bio.h"
#include "handles.h"
#include "jpeg_file.h"
#include "mesh_test_files.h"
#include "pixworks_fixture.h"
#include "synthetic_mesh.h"

using mesh_test::file_bytes;
using mesh_test::file_text;
using mesh_test::scratch;

namespace {

// The outcomes written_kind can tell apart. None stands both for a file it does not recognise and
// for no file at all, so a test that cares about the difference also checks that the path exists.
enum class Written { None, Ply, PlyCloud, Stl, OpenFlight, Obj };

psv export_header(const std::string& name) {
    psv header = make_header(1, 1, "CPU::u_1x16");
    set_group_string(header, "export", "name", name);
    return header;
}

// Serialises the whole item, so that two items can be compared byte for byte without naming their
// members.
std::vector<uint8_t> record_bytes(const psv& item) {
    MemoryBIO out;
    item.write(&out);
    return out.bytes;
}

// What the file at `path` holds, judged by its first bytes.
Written written_kind(const std::string& path) {
    // Reads the content and not the extension, so a test can catch a file written in another
    // format than its name suggests.
    std::string text = file_text(path);
    // A search by rfind from position 0 can match only at the start, which makes it a prefix test.
    // A mesh is told from a cloud by its "element face" line, which is there even when the count
    // is 0.
    if (text.rfind("ply\n", 0) == 0)
        return text.find("element face") != std::string::npos ? Written::Ply : Written::PlyCloud;
    if (text.rfind("Norvex binary STL", 0) == 0) return Written::Stl;
    // The length 4 is needed because the signature starts with a zero byte. Built from the bare
    // literal the string would be empty, and an empty prefix matches any text.
    if (text.rfind(std::string("\0\1\1\x44", 4), 0) == 0) return Written::OpenFlight;
    if (text.rfind("# obj file generated Norvex 2.0\n", 0) == 0) return Written::Obj;
    return Written::None;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size is tested first; for a text shorter than `end` the unsigned subtraction would wrap.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A name in the scratch directory that leads to the full device.
std::string full_device(const std::string& name) {
    const std::string path = scratch(name);
    // symlink fails when the path exists, so a link left by an earlier run has to go first.
    std::remove(path.c_str());
    // /dev/full can be opened for writing, but writes to it fail with "No space left on device".
    // That reaches the failures after a successful open, which a missing directory cannot.
    EXPECT_EQ(symlink("/dev/full", path.c_str()), 0);
    return path;
}

// Runs one stream of `items` through a new cply exporting to `name`; what
// it passed on and printed.
struct Streamed {
    // Owned here so that the step and the items it passed on can still be inspected after the
    // stream has ended.
    std::unique_ptr<StepUnderTest> step;
    std::string printed;
};

Streamed stream(const std::string& name, const std::vector<psv>& items) {
    Streamed done{std::make_unique<StepUnderTest>(pixworks(), "cply"), ""};
    // The capture spans the header, the items and the end, so `printed` also holds what the step
    // reports when the stream closes. The header has to come first, since it carries the export
    // name.
    done.printed = stdout_of([&] {
        psv header = export_header(name);
        done.step->put(header);
        for (psv item : items) done.step->put(item);
        done.step->putCopy(make_end());
    });
    return done;
}

}  // namespace

// Where a text stands in the name does not decide: "scan.stl.ply" is STL although .ply comes after
// it, while "a.ply.flt" is OpenFlight. Mixed case such as "mesh.Ply" or "mesh.sTl" selects
// nothing.
TEST(Cply, TheExportNameSelectsTheKindByCaseExactTextsTheLastMatchWinning) {
    const psv mesh = synthetic_mesh::mesh_item(synthetic_mesh::cube());
    const struct {
        const char* name;
        Written kind;
    } cases[] = {
        {"out.ply", Written::Ply},         {"OUT.PLY", Written::Ply},
        {"mesh.flt", Written::OpenFlight}, {"MESH.FLT", Written::OpenFlight},
        {"x.stl", Written::Stl},           {"X.STL", Written::Stl},
        {"scan.stl.ply", Written::Stl},    {"a.ply.flt", Written::OpenFlight},
        {"my.plywood.stl", Written::Stl},  {"my.plywood.obj", Written::Obj},
        {"MESH.OBJ", Written::Obj},        {"mesh.Ply", Written::None},
        {"mesh", Written::None},           {"mesh.sTl", Written::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch(c.name);
        // A file left by an earlier run would otherwise be taken for this run's output, and would
        // break the cases that expect none.
        std::remove(path.c_str());
        Streamed done = stream(path, {mesh});
        EXPECT_EQ(written_kind(path), c.kind);
        // A name that selects no kind must not create even an empty file, which written_kind alone
        // would also report as None.
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.kind != Written::None);
        // The mesh is passed on whether or not a file was written.
        EXPECT_EQ(done.step->out.count(CT_DATA), 1);
    }
}

TEST(Cply, AnEmptyNameWritesOutPlyInTheWorkingDirectory) {
    char here[4096];
    // Fatal, because without the old directory the test could not go back. The working directory
    // belongs to the whole process, so leaving it changed would affect the tests that follow.
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    ASSERT_EQ(chdir(testing::TempDir().c_str()), 0);
    std::remove("out.ply");
    stream("", {synthetic_mesh::mesh_item(synthetic_mesh::one_triangle())});
    // "out.ply" is a relative path, so the file must be read before the directory is changed back.
    Written kind = written_kind("out.ply");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(kind, Written::Ply);
}

// The width cases take the nearest values outside the range, 7 and 16385. Their names select OBJ,
// since the width is not looked at for the other kinds tested.
TEST(Cply, SetUpRefusesAMissingExportAWrongTypeAndAnAtlasWidthItCannotUse) {
    const struct {
        const char* name;
        std::function<void(psv&)> header;
        const char* thrown;
    } cases[] = {
        {"no export", [](psv&) {}, "[export] not found"},
        {"no name", [](psv& h) { set_group_int(h, "export", "other", 1); }, "[name] not found"},
        {"Int name", [](psv& h) { set_group_int(h, "export", "name", 7); },
         "cply: [name] is of type int, it must be of type string"},
        {"an atlas of 7",
         [](psv& h) {
             set_group_string(h, "export", "name", "my.plywood.obj");
             set_group_int(h, "export_obj", "image_width", 7);
         },
         "cply: [export_obj.image_width] is 7, it must lie in 8 to 16384: the atlas is that many "
         "texels square, 3 bytes each"},
        {"an atlas of 16385",
         [](psv& h) {
             set_group_string(h, "export", "name", "mesh.OBJ");
             set_group_int(h, "export_obj", "image_width", 16385);
         },
         "cply: [export_obj.image_width] is 16385, it must lie in 8 to 16384: the atlas is that "
         "many texels square, 3 bytes each"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "cply");
        // Built without export_header, which would add the very "export" group that the first case
        // needs to be absent.
        psv header = make_header(1, 1, "CPU::u_1x16");
        c.header(header);
        // Compares the complete message, so the member's name, the value found and the accepted
        // range are all part of what is fixed here.
        EXPECT_EQ(thrown_by([&] { step.put(header); }), c.thrown);
        EXPECT_EQ(step.out.passed.size(), 0u) << "the header goes no further";
    }
}

// A width of the wrong type raises nothing, and the OBJ atlas is then 2048 texels square. A width
// of 2 is out of range but does no harm under STL, and 8 is accepted as the smallest size.
TEST(Cply, AnAtlasWidthThatCannotBeReadIsSwallowedAndOneThatIsNotUsedIsNotLookedAt) {
    const struct {
        const char* file;
        std::function<void(psv&)> width;
        Written kind;
        int atlasSide;  // of the written atlas; 0: none
    } cases[] = {
        {"atlas_width.stl",
         [](psv& h) { set_group_string(h, "export_obj", "image_width", "wide"); }, Written::Stl, 0},
        {"atlas_width.obj",
         [](psv& h) { set_group_string(h, "export_obj", "image_width", "wide"); }, Written::Obj,
         2048},
        {"narrow.stl", [](psv& h) { set_group_int(h, "export_obj", "image_width", 2); },
         Written::Stl, 0},
        {"narrow.obj", [](psv& h) { set_group_int(h, "export_obj", "image_width", 8); },
         Written::Obj, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = scratch(c.file);
        std::remove(path.c_str());
        StepUnderTest step(pixworks(), "cply");
        psv header = export_header(path);
        c.width(header);
        // An empty text means that nothing was thrown.
        EXPECT_EQ(thrown_by([&] { step.put(header); }), "");
        psv mesh = synthetic_mesh::mesh_item(synthetic_mesh::one_triangle());
        stdout_of([&] { step.put(mesh); });
        EXPECT_EQ(written_kind(path), c.kind);
        // STL comes with no atlas, so there is no picture to read back.
        if (c.atlasSide == 0) continue;
        int width = 0, height = 0;
        unsigned char* pixels = nullptr;
        // The atlas lies beside the mesh with ".jpg" added to the full name, as in
        // "narrow.obj.jpg". The reader allocates the pixels, and the test has to free them with
        // delete[].
        ASSERT_EQ(read_JPEG_file((path + ".jpg").c_str(), width, height, pixels), 1);
        delete[] pixels;
        EXPECT_EQ(width, c.atlasSide);
        EXPECT_EQ(height, c.atlasSide);
    }
}

TEST(Cply, ItemsPassOnUnchangedAndTheStepAddsNoTime) {
    const std::string path = scratch("unchanged.stl");
    // One item of each sort: a mesh, which STL writes, a cloud, which STL does not write, and an
    // item with neither.
    std::vector<psv> items = {synthetic_mesh::mesh_item(synthetic_mesh::icosphere(4)),
                              synthetic_mesh::cloud_item(synthetic_mesh::point_grid(3, 3)),
                              make_item(CT_DATA)};
    std::vector<std::vector<uint8_t>> before;
    // The bytes are taken before the stream runs, so a change the step made in place could not
    // slip into the reference as well.
    for (const psv& item : items) before.push_back(record_bytes(item));
    Streamed done = stream(path, items);
    std::vector<const PassedItem*> passed = done.step->out.ofType(CT_DATA);
    // Fatal, because the loop below indexes `passed` by the number of items put in.
    ASSERT_EQ(passed.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(record_bytes(passed[i]->item), before[i]) << i;
    EXPECT_EQ(done.step->out.count(CT_HEADER), 1);
    EXPECT_EQ(done.step->out.count(CT_END), 1);
    // The time is checked twice, as the step's own counter and as the line it prints, so the two
    // cannot drift apart.
    EXPECT_EQ(step_base(*done.step).time, 0);
    EXPECT_NE(done.printed.find("   CPUBase time =          0 sec \n"), std::string::npos)
        << done.printed;
}

TEST(Cply, WhatEachItemWritesUnderEachKind) {
    const psv cloud = synthetic_mesh::cloud_item(synthetic_mesh::point_grid(2, 2));
    psv both = synthetic_mesh::mesh_item(synthetic_mesh::one_triangle());
    // Gives the mesh a cloud of different size, 4 points against 3 vertices, so the vertex count
    // in the file tells which of the two was written.
    both.declare("pns", cloud["pns"].rNs(), true);
    // The same points under another member name, to show that the name "visu" does not qualify an
    // item for writing.
    const psv visu = synthetic_mesh::cloud_item(synthetic_mesh::point_grid(2, 2), "visu");
    const struct {
        const char* name;
        const char* file;
        std::vector<psv> items;
        Written kind;
    } cases[] = {
        {"pns under PLY", "cloud.ply", {cloud}, Written::PlyCloud},
        {"pns under OpenFlight", "cloud.flt", {cloud}, Written::None},
        {"pns under STL", "cloud.stl", {cloud}, Written::None},
        {"tria beside pns under PLY", "both.ply", {both}, Written::Ply},
        {"visu", "visu.ply", {visu}, Written::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch(c.file);
        std::remove(path.c_str());
        stream(path, c.items);
        EXPECT_EQ(written_kind(path), c.kind);
    }
    // Reads the file left by the "tria beside pns" case: 3 vertices mean that the mesh was written
    // and not the cloud.
    EXPECT_NE(file_text(scratch("both.ply")).find("element vertex 3\n"), std::string::npos);
}

TEST(Cply, TheLastQualifyingItemStaysInTheFile) {
    const std::string path = scratch("two.ply");
    // Both meshes go to one path, so the triangle must replace the cube. The item without a mesh
    // comes last and must leave the file alone.
    stream(path, {synthetic_mesh::mesh_item(synthetic_mesh::cube()),
                  synthetic_mesh::mesh_item(synthetic_mesh::one_triangle()), make_item(CT_DATA)});
    EXPECT_NE(file_text(path).find("\nelement face 1\n"), std::string::npos);
    // The three vertex lines and the single face line must follow the header directly and end the
    // file, so no rows of the longer cube file can remain.
    EXPECT_TRUE(
        ends_with(file_text(path), "end_header\n0 0 0 \n1 0 0 \n0 1 0 \n3 0 1 2 255 128 0 \n"));

    // A mesh without rows still replaces the file under PLY, here with both counts at 0.
    stream(path, {synthetic_mesh::mesh_item(synthetic_mesh::empty_mesh())});
    EXPECT_NE(file_text(path).find("\nelement vertex 0\n"), std::string::npos);
    EXPECT_NE(file_text(path).find("\nelement face 0\n"), std::string::npos);
    EXPECT_TRUE(ends_with(file_text(path), "end_header\n")) << "zero rows: no body line";
}

TEST(Cply, ABadMeshIsRefusedBeforeAnyFileIsTouched) {
    psv intVertices = synthetic_mesh::mesh_item(synthetic_mesh::one_triangle());
    intVertices["tria"].remove("Vertices", true);
    // Declared again under the same name with the 3 x 3 shape the message reports, so only the
    // element type is wrong.
    intVertices["tria"].declare("Vertices", cArray(Int, 3, 3, 1), true);
    // One triangle has the vertices 0 to 2, so an index of 3, equal to the vertex count, is the
    // nearest one out of range.
    psv farIndex = synthetic_mesh::mesh_item(synthetic_mesh::one_triangle());
    *reinterpret_cast<int32_t*>(farIndex["tria"]["Indices"].rCa().getOffset(1, 0, 0)) = 3;
    psv shortColours = synthetic_mesh::cloud_item(synthetic_mesh::point_grid(2, 2));
    shortColours["pns"].remove("Colors", true);
    // One row of colours for four points. A reader that trusted the point count would run past the
    // end of this array.
    shortColours["pns"].declare("Colors", cArray(Float, 3, 1, 1), true);
    const struct {
        const char* name;
        const char* file;
        psv item;
        const char* thrown;
    } cases[] = {
        {"Int Vertices under PLY", "bad.ply", intVertices,
         "cply: [tria.Vertices] is 3 x 3 x 1 Int, it must be 3 x rows x 1 Float"},
        {"an index of N under STL", "bad.stl", farIndex,
         "cply: [tria.Indices] row 0 names vertex 3, outside 0 to 2"},
        {"an index of N under OpenFlight", "bad.flt", farIndex,
         "cply: [tria.Indices] row 0 names vertex 3, outside 0 to 2"},
        {"short Colors under PLY", "bad_cloud.ply", shortColours,
         "cply: [pns.Colors] has 1 rows, fewer than the 4 of [pns.Points]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch(c.file);
        // Opening a file for writing normally empties it, so finding "kept" afterwards shows that
        // the check came before the open.
        mesh_test::write_text(path, "kept");
        StepUnderTest step(pixworks(), "cply");
        psv header = export_header(path);
        step.put(header);
        psv item = c.item;
        EXPECT_EQ(thrown_by([&] { step.put(item); }), c.thrown);
        EXPECT_EQ(step.out.count(CT_DATA), 0) << "the item goes no further";
        EXPECT_EQ(file_text(path), "kept");
    }
    // The control for the table above: the vertices refused under "bad.ply" pass here, because
    // "bad.Ply" selects no kind and so no member is checked.
    StepUnderTest none(pixworks(), "cply");
    psv header = export_header(scratch("bad.Ply"));
    none.put(header);
    none.put(intVertices);
    EXPECT_EQ(none.out.count(CT_DATA), 1) << "a name that selects no kind reads no member";
}

TEST(Cply, AFileThatCannotBeWrittenIsReportedAndTheStreamGoesOn) {
    const psv mesh = synthetic_mesh::mesh_item(synthetic_mesh::cube());
    const psv cloud = synthetic_mesh::cloud_item(synthetic_mesh::point_grid(2, 2));
    const struct {
        // Held as strings and not as literals because the paths and messages are put together from
        // the scratch directory at run time.
        std::string path;
        psv item;
        std::string reported;
    } cases[] = {
        {scratch("missing/out.ply"), mesh,
         "cply: cannot open " + scratch("missing/out.ply") +
             " for writing: No such file or directory err\n"},
        {scratch("missing/out.ply"), cloud,
         "cannot open " + scratch("missing/out.ply") + " for writing"},
        {scratch("missing/out.flt"), mesh,
         "cannot open " + scratch("missing/out.flt") + " for writing"},
        {full_device("full.ply"), mesh,
         "cply: writing " + scratch("full.ply") + " failed: No space left on device err\n"},
        {full_device("full.stl"), mesh,
         "writing " + scratch("full.stl") + " failed: No space left on device"},
        {full_device("full.flt"), mesh,
         "writing " + scratch("full.flt") + " failed: No space left on device"},
        {full_device("full.obj"), mesh,
         "cply: writing " + scratch("full.obj") + " failed: No space left on device err\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The count carries over from case to case, so only its growth can be compared.
        int failures = failuresGoneOn();
        // The same item is sent twice: the second one shows that the step still tries to write,
        // and still passes items on, after the first failure.
        Streamed done = stream(c.path, {c.item, c.item});
        EXPECT_NE(done.printed.find(c.reported), std::string::npos) << done.printed;
        EXPECT_EQ(done.step->out.count(CT_DATA), 2);
        EXPECT_EQ(done.step->out.count(CT_END), 1);
        EXPECT_EQ(failuresGoneOn(), failures + 2)
            << "each failure is counted, so the run ends with status 1";
    }
}

TEST(Cply, PatchesThatDoNotFitTheAtlasAreReportedAndTheStreamGoesOn) {
    const std::string path = scratch("small_atlas.obj");
    std::remove(path.c_str());
    int failures = failuresGoneOn();
    // Set up by hand, because stream builds its own header and offers no way to add the atlas
    // width.
    Streamed done{std::make_unique<StepUnderTest>(pixworks(), "cply"), ""};
    done.printed = stdout_of([&] {
        psv header = export_header(path);
        // The smallest width that set-up accepts, so the header passes and the failure comes only
        // when the cube's 6 patches are placed.
        set_group_int(header, "export_obj", "image_width", 8);
        done.step->put(header);
        psv cube = synthetic_mesh::mesh_item(synthetic_mesh::cube());
        done.step->put(cube);
        // Follows the failed cube in the same stream. Unlike PLY, which writes an empty mesh as
        // zero counts, OBJ writes no file for it and only prints a notice.
        psv empty = synthetic_mesh::mesh_item(synthetic_mesh::empty_mesh());
        done.step->put(empty);
        done.step->putCopy(make_end());
    });
    EXPECT_NE(done.printed.find("cply: the 6 patches do not fit in the 8 x 8 atlas; " + path +
                                " not written err\n"),
              std::string::npos)
        << done.printed;
    EXPECT_NE(done.printed.find(path + " not written: the mesh has no triangles\n"),
              std::string::npos)
        << done.printed;
    // Neither item may leave a file behind, not even a partly written one.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(done.step->out.count(CT_DATA), 2);
    EXPECT_EQ(done.step->out.count(CT_END), 1);
    // Two items went unwritten, but only the cube adds to the count.
    EXPECT_EQ(failuresGoneOn(), failures + 1) << "an empty mesh is no failure";
}
