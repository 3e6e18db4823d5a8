// The result record's "pns" form: save decoded from the raw name space, read
// of copies built by hand, and the refusal of a "pns" that breaks a rule.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cNameSpaceArray.h"
#include "lens_model.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;
using recon_test::thrownText;

// Element e is first + e / 8, so starting at 1.0 the elements run from 1.0 to 2.875. The sixteen
// values differ, which shows up a transposed or shifted copy, and they are exact in binary, so
// tests can compare them with ==.
Matrix<double> numberedMatrix(double first) {
    Matrix<double> m(4, 4);
    for (int e = 0; e < 16; ++e) m.data[e] = first + e * 0.125;
    return m;
}

// What a test puts into a "pns" or expects of a record.
struct Content {
    // The defaults differ from those of the records the tests read into, such as 320 x 200 with an
    // angle of 40, so a member that read skips is noticed. The camera numbers are float because
    // the "pns" stores them as Float.
    int W = 640;
    int H = 480;
    float aspect = 1.25f;
    float angle = 47.5f;
    float cx = 321.5f;
    float cy = 239.25f;
    float k0 = 0.0061f;
    float k1 = -3.1e-4f;
    std::vector<Point3f> points;
    std::vector<Point3f> colours;
    std::vector<int> slices;
    std::vector<std::string> names;
    // Per group: (image, first element of its numbered matrix).
    std::vector<std::vector<std::pair<int, double>>> groups;
};

// One triple per row: dx is 3 and dy the number of points. The copy in one piece relies on Point3f
// being three floats without padding. An empty list skips it but still gives an array 3 wide.
cArray floatTriples(const std::vector<Point3f>& triples) {
    cArray a(Float, 3, static_cast<int>(triples.size()), 1);
    if (!triples.empty()) std::memcpy(a.data, triples.data(), triples.size() * sizeof(Point3f));
    return a;
}

// The "pns" value of `c`, built member by member as another writer would.
psv handPns(const Content& c) {
    // Written without save, so that a mistake shared by save and read cannot hide. The members are
    // declared in another order than the name order in which save's result is listed, and read has
    // to find them by name.
    psv pns;
    pns.init(Struct);
    pns.declare("matrices", cNameSpaceArray(), true);
    // A reference into `pns`: the groups pushed below land in the declared member itself.
    cNameSpaceArray& groups = pns["matrices"].rNsa();
    for (const auto& group : c.groups) {
        psv element;
        element.init(Struct);
        // A group of n cameras is an n x 1 array of image numbers beside a 16 x n array of
        // matrices, so entry j of the first belongs to row j of the second.
        cArray index(Int, static_cast<int>(group.size()), 1, 1);
        cArray values(Double, 16, static_cast<int>(group.size()), 1);
        for (size_t j = 0; j < group.size(); ++j) {
            reinterpret_cast<int32_t*>(index.data)[j] = group[j].first;
            const Matrix<double> m = numberedMatrix(group[j].second);
            std::memcpy(values.getOffset(0, static_cast<int>(j), 0), m.data, 16 * sizeof(double));
        }
        element.declare("matValue", values, true);
        element.declare("matind", index, true);
        groups.push_back(element);
    }
    pns.declare("filenames", cNameSpaceArray(), true);
    for (const std::string& name : c.names) {
        // A name is not stored bare: it is wrapped in a Struct whose member is "string".
        psv element;
        element.init(Struct);
        element.declare("string", name, true);
        pns["filenames"].rNsa().push_back(element);
    }
    pns.declare("Points", floatTriples(c.points), true);
    pns.declare("Colors", floatTriples(c.colours), true);
    cArray slices(Int, static_cast<int>(c.slices.size()), 1, 1);
    for (size_t i = 0; i < c.slices.size(); ++i)
        reinterpret_cast<int32_t*>(slices.data)[i] = c.slices[i];
    pns.declare("Indices", slices, true);
    pns.declare("correction_k1", c.k1, true);
    pns.declare("correction_k0", c.k0, true);
    pns.declare("center_y", c.cy, true);
    pns.declare("center_x", c.cx, true);
    pns.declare("DF_ANGLE", c.angle, true);
    pns.declare("aspect", c.aspect, true);
    pns.declare("H", c.H, true);
    pns.declare("W", c.W, true);
    return pns;
}

// The camera model a record of `c` derives, made the way init makes one.
void expectModelOf(const Content& c, const pointCloudResult& r) {
    EXPECT_EQ(r.W, c.W);
    EXPECT_EQ(r.H, c.H);
    EXPECT_EQ(r.aspect, c.aspect);
    EXPECT_EQ(r.DF_ANGLE, c.angle);
    EXPECT_EQ(r.center.x, c.cx);
    EXPECT_EQ(r.center.y, c.cy);
    // The coefficient passed through float, so the record holds the widened float. Comparing it
    // with a double literal such as 0.0061 would fail.
    EXPECT_EQ(r.correction.K0, static_cast<double>(c.k0));
    EXPECT_EQ(r.correction.K1, static_cast<double>(c.k1));
    // The form has no member for K2, so read has to clear what the record held before.
    EXPECT_EQ(r.correction.K2, 0.0);
    EXPECT_TRUE(r.correctionOn);
    // The flag is already down, so read has done the refit itself and does not leave it to the
    // first correctPoint.
    EXPECT_FALSE(r.recomputeInverse.load());
    const double t = std::tan(c.angle * 0.008726646259971648);
    // With H 480 and angle 47.5, t is about 0.44 and x about 0.00183; y is 1.25 times that, about
    // 0.00229. The work is done in double and narrowed once at the end, which the exact comparison
    // depends on.
    EXPECT_EQ(r.pixelScale.x, static_cast<float>(2.0 / (c.H / t)));
    EXPECT_EQ(r.pixelScale.y, static_cast<float>(c.aspect * (2.0 / (c.H / t))));
    // For 640 x 480 the diagonal is 800 and the scale 120.
    EXPECT_EQ(r.correctionScale, std::sqrt(static_cast<double>(c.W * c.W + c.H * c.H)) * 0.15);
    EXPECT_EQ(r.correctionScale_inv, 1.0 / r.correctionScale);

    // A second record gets the same values by hand and runs the refit, which shows that read
    // arrives at the same inverse as the ordinary way.
    pointCloudResult fresh(c.W, c.H);
    fresh.aspect = c.aspect;
    fresh.DF_ANGLE = c.angle;
    fresh.center = Point2f{c.cx, c.cy};
    fresh.correction = LensCoefficients{c.k0, c.k1, 0.0};
    // The values derived from size, aspect and angle are brought up to date before the refit.
    updateIntrinsics(fresh);
    fresh.recomputeInverse.store(true);
    capturedStdout([&] { inverseCalibration(fresh); });
    // Exact, as both fits start from the same numbers; a coefficient taken at another precision
    // would show here.
    EXPECT_EQ(r.corr0, fresh.corr0);
    EXPECT_EQ(r.corr1, fresh.corr1);
    EXPECT_EQ(r.corr2, fresh.corr2);
}

void expectListsOf(const Content& c, const pointCloudResult& r) {
    // The sizes are asserted before anything is indexed. The loop runs over the points and reads
    // colours at the same index, so a Content needs as many colours as points.
    ASSERT_EQ(r.bigBpData.size(), c.points.size());
    ASSERT_EQ(r.bigBpDataColor.size(), c.colours.size());
    for (size_t i = 0; i < c.points.size(); ++i) {
        EXPECT_EQ(r.bigBpData[i].x, c.points[i].x);
        EXPECT_EQ(r.bigBpData[i].y, c.points[i].y);
        EXPECT_EQ(r.bigBpData[i].z, c.points[i].z);
        EXPECT_EQ(r.bigBpDataColor[i].x, c.colours[i].x);
        EXPECT_EQ(r.bigBpDataColor[i].z, c.colours[i].z);
    }
    EXPECT_EQ(r.bigBpDataSlice, std::vector<int32_t>(c.slices.begin(), c.slices.end()));
    EXPECT_EQ(r.filenames, c.names);
    ASSERT_EQ(r.matrices.size(), c.groups.size());
    ASSERT_EQ(r.matind.size(), c.groups.size());
    for (size_t g = 0; g < c.groups.size(); ++g) {
        ASSERT_EQ(r.matrices[g].size(), c.groups[g].size());
        for (size_t j = 0; j < c.groups[g].size(); ++j) {
            // The group sizes of matind are not asserted separately; read has to keep it in step
            // with matrices.
            EXPECT_EQ(r.matind[g][j], c.groups[g][j].first);
            const Matrix<double>& m = r.matrices[g][j];
            ASSERT_EQ(m.rows, 4);
            ASSERT_EQ(m.cols, 4);
            const Matrix<double> want = numberedMatrix(c.groups[g][j].second);
            for (int e = 0; e < 16; ++e) EXPECT_EQ(m.data[e], want.data[e]);
        }
    }
}

// Three points and four file names, with groups of 2, 2 and 1 cameras; image 1 appears in two
// groups. The refusal cases build on these numbers: 4 is the first image number out of range, and
// arrays of 2 or 4 rows no longer fit the points.
Content threeSlices() {
    Content c;
    c.points = {{1.5f, -2.25f, 3.0f}, {0.1f, 0.2f, 0.3f}, {-7.0f, 8.0f, 9.5f}};
    c.colours = {{255.0f, 0.0f, 10.5f}, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}};
    c.slices = {0, 1, 2};
    c.names = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    c.groups = {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}, {2, 4.0}}, {{3, 5.0}}};
    return c;
}

// Each case edits the standard content, builds a "pns" from it and reads that into a record that
// already holds other data. The same content then serves as the expectation.
TEST(PnsRecord, ReadTakesAHandBuiltPnsWhole) {
    struct Case {
        const char* name;
        std::function<void(Content&)> edit;
    };
    // Besides the plain content these are the edges: empty lists, an empty file name, names with
    // bytes beyond ASCII, and a lens without effect, for which correction is still expected to be
    // on.
    const Case cases[] = {
        {"three slices", [](Content&) {}},
        {"no points",
         [](Content& c) {
             c.points.clear();
             c.colours.clear();
             c.slices.clear();
         }},
        {"no cameras", [](Content& c) { c.groups.clear(); }},
        {"names with blanks and UTF-8",
         [](Content& c) {
             c.names = {"my scan 01.jpg", "Bild \xc3\xa4\xc3\xb6\xc3\xbc.jpg",
                        "\xe2\x82\xac \xe6\xbc\xa2.jpg", ""};
         }},
        {"no lens coefficients",
         [](Content& c) {
             c.k0 = 0.0f;
             c.k1 = 0.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Content content = threeSlices();
        c.edit(content);
        ReconState s(320, 200);
        pointCloudResult& r = s.model();
        // Old values that read must treat differently: fullRun stays, K2 goes to 0, and the nine
        // points are replaced rather than added to, even when the new list is empty.
        r.fullRun = true;
        r.correction.K2 = 0.5;
        r.bigBpData.assign(9, Point3d{1, 1, 1});
        const std::string out = capturedStdout([&] { r.read(handPns(content)); });
        expectModelOf(content, r);
        expectListsOf(content, r);
        EXPECT_TRUE(r.fullRun) << "read leaves fullRun";
        EXPECT_NE(out.find("void pointCloudResult::read(psv&) time "), std::string::npos) << out;
    }
}

// Goes through the name space member by member, without read, so that type, shape and element
// order are pinned down. Reading back comes last.
TEST(PnsRecord, SaveWritesEveryMemberInNameOrderAsTheFormatSays) {
    ReconState s;
    pointCloudResult& r = s.model();
    r.W = 641;
    r.H = 479;
    r.aspect = 1.125f;
    r.DF_ANGLE = 52.25f;
    r.center = Point2f{320.75f, 240.5f};
    // K0 has more digits than a float holds, and K2 has no place in the form. Both losses are
    // expected further down.
    r.correction = LensCoefficients{0.0123456789, -4.56e-4, 0.75};
    r.bigBpData = {{1.0 / 3.0, -2.0, 1e-9}, {4.0, 5.0, 6.0}};
    r.bigBpDataColor = {{255.0, 128.5, 0.0}, {3.0, 2.0, 1.0}};
    r.bigBpDataSlice = {0, 1};
    r.filenames = {"first frame.jpg", "zweites \xc3\xa4.jpg"};
    r.matrices.resize(2);
    r.matind.resize(2);
    r.matrices[0] = {numberedMatrix(1.0), numberedMatrix(2.0)};
    r.matind[0] = {0, 1};
    r.matrices[1] = {numberedMatrix(3.0)};
    r.matind[1] = {1};

    // The item already holds a member, as save adds "pns" to an existing Struct.
    psv item;
    item.init(Struct);
    item.declare("eventType", 1002, true);
    const std::string out = capturedStdout([&] { r.save(item); });
    EXPECT_NE(out.find("void pointCloudResult::save(psv&) time "), std::string::npos) << out;
    const psv& pns = item["pns"];
    ASSERT_EQ(pns.type(), Struct);

    // Names sort by character code, with capitals before small letters: "W" comes before "aspect".
    // Comparing the full list also catches an extra member, such as one for K2.
    const std::vector<std::pair<std::string, eType>> members = {
        {"Colors", Array},        {"DF_ANGLE", Float},      {"H", Int},
        {"Indices", Array},       {"Points", Array},        {"W", Int},
        {"aspect", Float},        {"center_x", Float},      {"center_y", Float},
        {"correction_k0", Float}, {"correction_k1", Float}, {"filenames", StructArray},
        {"matrices", StructArray}};
    std::vector<std::pair<std::string, eType>> found;
    for (const auto& [key, value] : pns.rNs()) found.emplace_back(key.name, value.type());
    EXPECT_EQ(found, members);

    EXPECT_EQ(pns["W"].rInt(), 641);
    EXPECT_EQ(pns["H"].rInt(), 479);
    EXPECT_EQ(pns["aspect"].rFloat(), 1.125f);
    EXPECT_EQ(pns["DF_ANGLE"].rFloat(), 52.25f);
    EXPECT_EQ(pns["center_x"].rFloat(), 320.75f);
    EXPECT_EQ(pns["center_y"].rFloat(), 240.5f);
    // Rounded to float once, straight from the double.
    EXPECT_EQ(pns["correction_k0"].rFloat(), static_cast<float>(0.0123456789));
    EXPECT_EQ(pns["correction_k1"].rFloat(), static_cast<float>(-4.56e-4));

    for (const char* key : {"Points", "Colors"}) {
        SCOPED_TRACE(key);
        const cArray& a = pns[key].rCa();
        EXPECT_EQ(a.type, Float);
        EXPECT_EQ(a.dx, 3);
        EXPECT_EQ(a.dy, 2);
        EXPECT_EQ(a.dz, 1);
        const std::vector<Point3d>& list =
            std::string(key) == "Points" ? r.bigBpData : r.bigBpDataColor;
        for (int i = 0; i < 2; ++i) {
            // The record's points are double and the array is Float, so 1/3 is expected as its
            // nearest float.
            const double want[3] = {list[i].x, list[i].y, list[i].z};
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(*reinterpret_cast<const float*>(a.getOffset(c, i, 0)),
                          static_cast<float>(want[c]));
        }
    }
    const cArray& slices = pns["Indices"].rCa();
    EXPECT_EQ(slices.type, Int);
    // The image and slice numbers lie along x, one row of them, unlike the points, which take a
    // row each.
    EXPECT_EQ(slices.dx, 2);
    EXPECT_EQ(slices.dy, 1);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(slices.getOffset(1, 0, 0)), 1);

    const cNameSpaceArray& names = pns["filenames"].rNsa();
    ASSERT_EQ(names.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(names[i].rNs().size(), 1u);
        EXPECT_EQ(names[i]["string"].rString(), r.filenames[i]);
    }

    const cNameSpaceArray& groups = pns["matrices"].rNsa();
    ASSERT_EQ(groups.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        std::vector<std::string> keys;
        for (const auto& member : groups[g].rNs()) keys.push_back(member.first.name);
        // matValue comes first because "V" sorts before "i".
        EXPECT_EQ(keys, (std::vector<std::string>{"matValue", "matind"}));
        const cArray& index = groups[g]["matind"].rCa();
        const cArray& values = groups[g]["matValue"].rCa();
        const int c = static_cast<int>(r.matrices[g].size());
        EXPECT_EQ(index.type, Int);
        EXPECT_EQ(index.dx, c);
        EXPECT_EQ(index.dy, 1);
        EXPECT_EQ(values.type, Double);
        // A matrix is one row of 16, and the number of rows has to equal the length of matind.
        EXPECT_EQ(values.dx, 16);
        EXPECT_EQ(values.dy, c);
        for (int j = 0; j < c; ++j) {
            EXPECT_EQ(*reinterpret_cast<const int32_t*>(index.getOffset(j, 0, 0)), r.matind[g][j]);
            // Row by row: element (1, 2) of a matrix is found at 4 * 1 + 2 = 6. A transposed
            // writer would put it at 9.
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col)
                    EXPECT_EQ(
                        *reinterpret_cast<const double*>(values.getOffset(4 * row + col, j, 0)),
                        r.matrices[g][j].at(row, col));
        }
    }

    // Read back: the camera model through float, K2 dropped, the inverse refitted.
    // A record of its own: the process holds one state at a time.
    pointCloudResult back(640, 480);
    capturedStdout([&] { back.read(pns); });
    EXPECT_EQ(back.W, 641);
    // What comes back is the nearest float, not the K0 that was saved. A second save would lose
    // nothing more.
    EXPECT_EQ(back.correction.K0, static_cast<double>(static_cast<float>(0.0123456789)));
    EXPECT_EQ(back.correction.K2, 0.0);
    // The inverse is not among the saved members, so a value here comes from the refit in read.
    EXPECT_NE(back.corr0, 0.0);
    EXPECT_EQ(back.bigBpData[0].x, static_cast<double>(static_cast<float>(1.0 / 3.0)));
    EXPECT_EQ(back.bigBpDataColor[0].y, 128.5);
    EXPECT_EQ(back.filenames, r.filenames);
    // The matrices are stored as Double and come back unchanged, unlike the points and the camera
    // model.
    EXPECT_EQ(back.matrices[1][0].at(3, 3), r.matrices[1][0].at(3, 3));
}

// An empty list still writes its member, so a reader finds the full set of names whatever the
// record holds.
TEST(PnsRecord, EmptyRecordSavesEmptyArraysAndStructArrays) {
    ReconState s;
    psv item;
    item.init(Struct);
    capturedStdout([&] { s.model().save(item); });
    const psv& pns = item["pns"];
    // The width stays 3 and just the row count is 0, whereas Indices has its length in dx.
    EXPECT_EQ(pns["Points"].rCa().dx, 3);
    EXPECT_EQ(pns["Points"].rCa().dy, 0);
    EXPECT_EQ(pns["Colors"].rCa().dy, 0);
    EXPECT_EQ(pns["Indices"].rCa().dx, 0);
    EXPECT_TRUE(pns["filenames"].rNsa().empty());
    EXPECT_TRUE(pns["matrices"].rNsa().empty());
    pointCloudResult other(640, 480);
    // Filled beforehand, so that the empty lists in the "pns" have to clear something.
    other.bigBpData.assign(3, Point3d{});
    other.matrices.resize(2);
    other.matind.resize(2);
    capturedStdout([&] { other.read(pns); });
    EXPECT_TRUE(other.bigBpData.empty());
    EXPECT_TRUE(other.matrices.empty());
    EXPECT_TRUE(other.matind.empty());
}

TEST(PnsRecord, SaveRefusesAnItemThatHoldsPnsOrIsNoStructAndLeavesItUnchanged) {
    ReconState s;
    s.model().bigBpData = {{1, 2, 3}};
    s.model().bigBpDataColor = {{4, 5, 6}};
    s.model().bigBpDataSlice = {0};
    psv item;
    item.init(Struct);
    capturedStdout([&] { s.model().save(item); });
    // Kept so that its pointer can be compared after the refused save: an equal copy put in its
    // place would not pass.
    const psv first = item["pns"];
    std::string thrown;
    const std::string out =
        capturedStdout([&] { thrown = thrownText([&] { s.model().save(item); }); });
    EXPECT_EQ(thrown, "[pns] already found");
    // The time line appears although save ended with an exception.
    EXPECT_NE(out.find("void pointCloudResult::save(psv&) time "), std::string::npos);
    EXPECT_EQ(item.rNs().size(), 1u);
    EXPECT_EQ(item["pns"].get(), first.get()) << "the first pns stays";

    // The second refusal: an item of type Int cannot take members, and it must not be turned into
    // a Struct on the way.
    psv notStruct;
    notStruct.init(Int);
    capturedStdout([&] { thrown = thrownText([&] { s.model().save(notStruct); }); });
    EXPECT_EQ(thrown, "MustBe pnt ");
    EXPECT_EQ(notStruct.type(), Int);
}

// Each case breaks one rule in a valid "pns". The message has to name the member at fault, and the
// record has to stay as it was, so read must check everything before it stores anything.
TEST(PnsRecord, ReadRefusesABrokenPnsNamingTheMemberAndKeepsTheRecord) {
    struct Case {
        const char* name;
        std::function<void(psv&)> edit;
        const char* member;
    };
    // Removes the member first, so that the new one takes the type of `value`: with 480.0f the Int
    // "H" becomes a Float.
    auto replace = [](psv& group, const char* key, auto value) {
        group.remove(key, true);
        group.declare(key, value, true);
    };
    // The texts on the right are parts of the message. For lists they carry the position too, so
    // "[pns.matrices.1.matValue]" is the second group. One case writes 4 as an image number, which
    // is just past the names 0 to 3.
    const Case cases[] = {
        {"no W", [](psv& p) { p.remove("W", true); }, "[pns.W] not found"},
        {"H a Float", [&](psv& p) { replace(p, "H", 480.0f); }, "[pns.H] is Float, it must be Int"},
        {"W negative", [&](psv& p) { replace(p, "W", -640); }, "[pns.W] is -640"},
        {"aspect NaN", [&](psv& p) { replace(p, "aspect", NAN); }, "[pns.aspect]"},
        {"no correction_k1", [](psv& p) { p.remove("correction_k1", true); },
         "[pns.correction_k1] not found"},
        {"centre far away", [&](psv& p) { replace(p, "center_x", 1e9f); }, "[pns.center_x]"},
        {"Points two wide", [&](psv& p) { replace(p, "Points", cArray(Float, 2, 3, 1)); },
         "[pns.Points]"},
        {"Points of Int", [&](psv& p) { replace(p, "Points", cArray(Int, 3, 3, 1)); },
         "[pns.Points]"},
        {"Points not finite",
         [](psv& p) { reinterpret_cast<float*>(p["Points"].rCa().data)[4] = INFINITY; },
         "[pns.Points]"},
        {"Colors fewer rows", [&](psv& p) { replace(p, "Colors", cArray(Float, 3, 2, 1)); },
         "[pns.Colors]"},
        {"Colors more rows", [&](psv& p) { replace(p, "Colors", cArray(Float, 3, 4, 1)); },
         "[pns.Colors]"},
        {"no Colors", [](psv& p) { p.remove("Colors", true); }, "[pns.Colors] not found"},
        {"Indices short", [&](psv& p) { replace(p, "Indices", cArray(Int, 2, 1, 1)); },
         "[pns.Indices]"},
        {"Indices of Float", [&](psv& p) { replace(p, "Indices", cArray(Float, 3, 1, 1)); },
         "[pns.Indices]"},
        {"filenames an Int", [&](psv& p) { replace(p, "filenames", 4); },
         "[pns.filenames] is Int, it must be StructArray"},
        {"a file name without string", [](psv& p) { p["filenames"][1].remove("string", true); },
         "[pns.filenames.1.string] not found"},
        {"matrices a Struct",
         [](psv& p) {
             // An empty Struct where a StructArray belongs: the type has to be refused, not taken
             // for a list without groups.
             p.remove("matrices", true);
             p.declare("matrices", cNameSpace(), true);
         },
         "[pns.matrices] is Struct"},
        {"matValue fifteen wide",
         [&](psv& p) { replace(p["matrices"][0], "matValue", cArray(Double, 15, 2, 1)); },
         "[pns.matrices.0.matValue]"},
        {"matValue fewer columns than matind",
         [&](psv& p) { replace(p["matrices"][1], "matValue", cArray(Double, 16, 1, 1)); },
         "[pns.matrices.1.matValue]"},
        {"matind as Double",
         [&](psv& p) { replace(p["matrices"][2], "matind", cArray(Double, 1, 1, 1)); },
         "[pns.matrices.2.matind]"},
        {"matind beyond the file names",
         [](psv& p) { reinterpret_cast<int32_t*>(p["matrices"][1]["matind"].rCa().data)[1] = 4; },
         "[pns.matrices.1.matind] entry 1 names image 4"},
        {"matind negative",
         [](psv& p) { reinterpret_cast<int32_t*>(p["matrices"][0]["matind"].rCa().data)[0] = -1; },
         "[pns.matrices.0.matind] entry 0 names image -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one edit does not carry over into the next.
        psv pns = handPns(threeSlices());
        c.edit(pns);
        ReconState s(320, 200);
        pointCloudResult& r = s.model();
        // Marks to recognise: a read that stores some members before it finds the fault would
        // overwrite one of these or the size of 320.
        r.filenames = {"kept.jpg"};
        r.bigBpData = {{7, 8, 9}};
        std::string thrown;
        capturedStdout([&] { thrown = thrownText([&] { r.read(pns); }); });
        EXPECT_NE(thrown.find(c.member), std::string::npos) << thrown;
        // rfind from position 0 matches at the start alone, so the message has to begin with the
        // method's name.
        EXPECT_EQ(thrown.rfind("pointCloudResult::read: ", 0), 0u) << thrown;
        EXPECT_EQ(r.W, 320);
        // The angle of a new record; the "pns" holds 47.5.
        EXPECT_EQ(r.DF_ANGLE, 40.0f);
        EXPECT_FALSE(r.correctionOn);
        EXPECT_EQ(r.filenames, std::vector<std::string>{"kept.jpg"});
        EXPECT_EQ(r.bigBpData.size(), 1u);
        // Also holds when the fault sits in the last group: the two good groups before it must not
        // have been stored.
        EXPECT_TRUE(r.matrices.empty());
    }
    psv notStruct;
    notStruct.init(Float);
    // The states of the loop are gone by now, so this one is again the single state of the
    // process.
    ReconState s;
    std::string thrown;
    capturedStdout([&] { thrown = thrownText([&] { s.model().read(notStruct); }); });
    EXPECT_EQ(thrown, "pointCloudResult::read: [pns] is no Struct");
}

}  // namespace
