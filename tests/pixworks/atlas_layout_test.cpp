// The atlas of the textured OBJ writers: direction classes, the flood fill
// and the moves of lone triangles, patch boxes and their order, the side
// estimate and the packing attempts under both writers' rules, painting and
// the outcomes that write nothing.
#include "atlas_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synthetic_mesh.h"

namespace {

using Groups = std::vector<std::vector<int32_t>>;

TriangleMesh mesh_of(std::vector<Point3f> vertices, std::vector<TriangleIndex> triangles) {
    TriangleMesh mesh;
    mesh.vertices = std::move(vertices);
    mesh.triangles = std::move(triangles);
    // One colour per triangle, not per vertex, and the same for each, so tests that care about
    // painting set their own.
    mesh.colours.assign(mesh.triangles.size(), {100, 150, 200});
    return mesh;
}

// The unit square in z = 0, counter-clockwise from +z or the other way.
TriangleMesh unit_square(bool fromPlusZ) {
    std::vector<TriangleIndex> t = {{0, 1, 2}, {0, 2, 3}};
    // Swapping the last two indices of each triangle reverses its normal while the vertices stay
    // the same.
    if (!fromPlusZ) t = {{0, 2, 1}, {0, 3, 2}};
    return mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, t);
}

// Runs the whole layout, from classes to painted image, as opposed to grouped() below, which
// starts from given classes and stops after grouping.
AtlasLayout layout_of(const TriangleMesh& mesh, const AtlasRules& rules) {
    return buildAtlasLayout(mesh.vertices, mesh.triangles, mesh.colours, rules);
}

// The groups of triangles of the given classes, linked as `triangles` say.
AtlasLayout grouped(const std::vector<TriangleIndex>& triangles,
                    const std::vector<int32_t>& classes) {
    // No positions are needed here: grouping works from the classes and the vertex indices alone,
    // so a case can give triangles classes that no real geometry would.
    AtlasLayout layout;
    layout.triangleClass = classes;
    int32_t vertices = 0;
    // The vertex count is the highest index used plus one; indices that no triangle uses, such as
    // 0 in a strip starting at 1, still count.
    for (const TriangleIndex& t : triangles)
        vertices = std::max({vertices, t.i0 + 1, t.i1 + 1, t.i2 + 1});
    groupClassified(layout, triangles, static_cast<size_t>(vertices));
    return layout;
}

// Triangles (a, a + 1, a + 2) for a = first ... first + count - 1: each
// shares an edge with the next.
std::vector<TriangleIndex> strip_of(int32_t first, int32_t count) {
    // For first 5 and count 2 this gives (5, 6, 7) and (6, 7, 8), which share the edge 6-7.
    // Triangles two apart share only a corner.
    std::vector<TriangleIndex> t;
    for (int32_t a = first; a < first + count; ++a) t.push_back({a, a + 1, a + 2});
    return t;
}

// The triangles of b come after those of a, so their numbers in the expected groups start at
// a.size().
std::vector<TriangleIndex> joined(std::vector<TriangleIndex> a,
                                  const std::vector<TriangleIndex>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each run is a count followed by a class: {{5, 0}, {3, 4}, {1, 2}} gives five triangles of class
// 0, three of class 4 and one of class 2.
std::vector<int32_t> classes_of(std::initializer_list<std::pair<int32_t, int32_t>> runs) {
    std::vector<int32_t> c;
    for (const auto& run : runs) c.insert(c.end(), static_cast<size_t>(run.first), run.second);
    return c;
}

}  // namespace

// Half a turn about x sends (x, y) to (x, -y), so the square seen from -z has its box from (0, -1)
// to (1, 0) instead of (0, 0) to (1, 1).
TEST(AtlasLayout, TheUnitSquareIsOnePatchOfItsFacingDirection) {
    const struct {
        const char* name;
        bool fromPlusZ;
        int32_t cls;
        Point2f low, high;
    } cases[] = {
        {"wound counter-clockwise from +z", true, 0, {0, 0}, {1, 1}},
        {"wound the other way: -z, turned half a turn about x", false, 1, {0, -1}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AtlasLayout layout = layout_of(unit_square(c.fromPlusZ), gobj_atlas_rules());
        EXPECT_EQ(layout.triangleClass, std::vector<int32_t>({c.cls, c.cls}));
        EXPECT_EQ(layout.groups, Groups({{0, 1}}));
        EXPECT_EQ(layout.groupClass, std::vector<int32_t>({c.cls}));
        EXPECT_EQ(layout.figures.floodGroups, 1u);
        // Entry k counts the groups of k triangles, so one group of two puts a 1 at index 2.
        EXPECT_EQ(layout.figures.groupSizes, (std::array<int32_t, 10>{0, 0, 1}));
        EXPECT_NEAR(layout.minCorner[0].x, c.low.x, 1e-6);
        EXPECT_NEAR(layout.minCorner[0].y, c.low.y, 1e-6);
        EXPECT_NEAR(layout.maxCorner[0].x, c.high.x, 1e-6);
        EXPECT_NEAR(layout.maxCorner[0].y, c.high.y, 1e-6);
        ASSERT_EQ(layout.order.size(), 1u);
        // Each entry of the order pairs the diagonal of a patch's box with the number of its
        // group.
        EXPECT_FLOAT_EQ(layout.order[0].first, std::sqrt(2.0f));
        EXPECT_EQ(layout.order[0].second, 0);
        EXPECT_EQ(layout.figures.estimate, 1.1f) << "sqrt(1) x 1.1 against a longest side of 1";
        ASSERT_EQ(layout.figures.attempts.size(), 1u);
        // The scale is in texels per unit of length: 2045 texels over a side of 1.1 is about 1859.
        EXPECT_EQ(layout.scale, 2045.0f / 1.1f);
        EXPECT_EQ(layout.outcome, AtlasOutcome::Painted);
    }
}

// With the first vertex at the origin the normal is p1 x p2. The first case gives (1, 0, 1) and
// the second (-1, 0, -1), exact ties between two axes. In the third the points lie on one line, so
// the normal is zero and no direction is closer than another.
TEST(AtlasLayout, ANormalEquallyCloseToTwoDirectionsTakesTheLowerClass) {
    const struct {
        const char* name;
        Point3f p1, p2;
        int32_t cls;
    } cases[] = {
        {"(1, 0, 1): +z before +x", {1, 0, -1}, {0, 1, 0}, 0},
        {"(-1, 0, -1): -z before -x", {0, 1, 0}, {1, 0, -1}, 1},
        {"a zero normal: +z", {1, 1, 1}, {2, 2, 2}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AtlasLayout layout;
        const TriangleMesh mesh = mesh_of({{0, 0, 0}, c.p1, c.p2}, {{0, 1, 2}});
        classifyTriangles(layout, mesh.vertices, mesh.triangles);
        EXPECT_EQ(layout.triangleClass, std::vector<int32_t>({c.cls}));
    }
}

// In the cases with two large groups, the lone triangle is number 8, (4, 5, 6). Its edge 4-5 leads
// to the strip of low vertices, its edge 5-6 to the one starting at vertex 5. With sizes 3 and 5
// the larger wins across 5-6; with 4 and 4 the tie goes to the neighbour across 4-5.
TEST(AtlasLayout, GroupsFollowSharedEdgesAndLoneTrianglesJoinTheirLargestNeighbour) {
    const struct {
        const char* name;
        std::vector<TriangleIndex> triangles;
        std::vector<int32_t> classes;
        // Counted before lone triangles move, so it can exceed the number of final groups: two
        // singles that merge are 2 here and 1 in groups.
        size_t floodGroups;
        // A triangle that moves is appended to the end of its new group, hence {1, 0}, and the
        // group it leaves empty is dropped.
        Groups groups;
        // A triangle that moves takes on the class of the group it joins. In the case with the
        // neighbour that moved away, triangle 0 goes to the class 4 pair {1, 3}, which leaves
        // triangle 2 nothing to join, so it keeps class 2.
        std::vector<int32_t> groupClass;
    } cases[] = {
        {"a lone triangle stays a patch of one",
         {{0, 1, 2}, {3, 4, 5}, {4, 5, 6}},
         {0, 0, 0},
         2,
         {{0}, {1, 2}},
         {0, 0}},
        {"triangles sharing only a corner are not neighbours",
         {{0, 1, 2}, {2, 3, 4}},
         {0, 0},
         2,
         {{0}, {1}},
         {0, 0}},
        {"two singles of different classes: the first joins the second",
         {{0, 1, 2}, {1, 2, 3}},
         {0, 4},
         2,
         {{1, 0}},
         {4}},
        {"between groups of 3 and 5 it joins the 5, though the 3 comes first in its list",
         joined(joined(strip_of(5, 5), strip_of(1, 3)), {{4, 5, 6}}),
         classes_of({{5, 0}, {3, 4}, {1, 2}}),
         3,
         {{0, 1, 2, 3, 4, 8}, {5, 6, 7}},
         {0, 4}},
        {"between two groups of 4 it joins the first of its list",
         joined(joined(strip_of(5, 4), strip_of(0, 4)), {{4, 5, 6}}),
         classes_of({{4, 0}, {4, 4}, {1, 2}}),
         3,
         {{0, 1, 2, 3}, {4, 5, 6, 7, 8}},
         {0, 4}},
        {"a lone triangle whose neighbour moved away stays alone",
         {{0, 1, 2}, {1, 2, 3}, {0, 1, 5}, {2, 3, 4}},
         {0, 4, 2, 4},
         3,
         {{1, 3, 0}, {2}},
         {4, 2}},
        {"a flood fill that meets a triangle twice",
         {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}},
         {3, 3, 3, 3},
         1,
         {{0, 1, 2, 3}},
         {3}},
    };
    // In the last case the triangles are the four faces of a tetrahedron, each sharing an edge
    // with the other three. The fill can therefore reach one by several ways and must still list
    // it once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AtlasLayout layout = grouped(c.triangles, c.classes);
        EXPECT_EQ(layout.figures.floodGroups, c.floodGroups);
        EXPECT_EQ(layout.groups, c.groups);
        EXPECT_EQ(layout.groupClass, c.groupClass);
    }
}

// "Larger group" here means the larger group number, not more triangles: all three groups hold one
// triangle. The fixed rule for ties keeps the packing order, and so the atlas, reproducible.
TEST(AtlasLayout, EqualDiagonalsAreOrderedByTheLargerGroupFirst) {
    // Three separate triangles, the last one larger.
    const TriangleMesh mesh = mesh_of({{0, 0, 0},
                                       {1, 0, 0},
                                       {0, 1, 0},
                                       {5, 0, 0},
                                       {6, 0, 0},
                                       {5, 1, 0},
                                       {9, 0, 0},
                                       {11, 0, 0},
                                       {9, 2, 0}},
                                      {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    const AtlasLayout layout = layout_of(mesh, cply_atlas_rules(256));
    ASSERT_EQ(layout.order.size(), 3u);
    // The last triangle's box is 2 x 2, with a diagonal of about 2.83 against 1.41 for the other
    // two, so it leads and the tie follows.
    EXPECT_EQ(layout.order[0].second, 2);
    EXPECT_EQ(layout.order[1].second, 1);
    EXPECT_EQ(layout.order[2].second, 0);
    // The diagonals must be exactly equal, or the order of groups 1 and 0 would not show the tie
    // rule.
    EXPECT_EQ(layout.order[1].first, layout.order[2].first);
    EXPECT_EQ(layout.figures.groupSizes[1], 3);
}

TEST(AtlasLayout, TheLoneTriangleUnderCplyRulesAsksForARegionOf1862) {
    const TriangleMesh mesh = synthetic_mesh::one_triangle();
    const AtlasLayout layout = layout_of(mesh, cply_atlas_rules(2048));
    const AtlasFigures& f = layout.figures;
    EXPECT_EQ(f.floodGroups, 1u);
    EXPECT_EQ(layout.groups.size(), 1u);
    EXPECT_EQ(f.areaRoot, 1.0f);
    // Under cply the estimate carries no margin of its own; the factor 1.1 comes with the first
    // attempt. Under gobj it is already part of the estimate taken from the area, as the unit
    // square shows.
    EXPECT_EQ(f.estimate, 1.0f);
    ASSERT_EQ(f.attempts.size(), 1u);
    EXPECT_EQ(f.attempts[0].side, 1.1f);
    // Compared exactly, as a scale that differs in its last bits can change a truncated region
    // size. The constant is 2044 here and 2045 under gobj.
    EXPECT_EQ(layout.scale, 2044.0f / 1.1f);
    EXPECT_NEAR(layout.scale, 1858.18, 0.005);
    // The region of (int)(1 x scale) + 4 = 1862 texels lies at (1, 1).
    EXPECT_EQ(layout.offset[0].x, 0.0f);
    EXPECT_EQ(layout.offset[0].y, 0.0f);
    // The product truncates from 1858.18 to 1858, and 4 texels of margin make 1862.
    EXPECT_EQ(static_cast<int32_t>(1.0f * layout.scale) + 4, 1862);
    // With a zero offset, a vertex one unit along x lands exactly one scale from the origin of the
    // patch.
    EXPECT_EQ(layout.texel(0, mesh.vertices[1]).x, layout.scale);
}

TEST(AtlasLayout, AStripThatTheFirstScaleCannotPlaceIsPackedOnARetry) {
    const TriangleMesh strip = synthetic_mesh::strip();  // one patch of 2 x 1
    const struct {
        const char* name;
        AtlasRules rules;
        // The side tried in each attempt, in order; the length of the list is also the expected
        // number of attempts.
        std::vector<float> sides;
        // Zero means that no attempt is expected to fail.
        int32_t failedWidth;
    } cases[] = {
        // 2 x 2045 / 2 + 4 = 2049 columns, more than the 2046 inside the border.
        {"gobj", gobj_atlas_rules(), {2.0f, 2.2f}, 2049},
        {"cply", cply_atlas_rules(2048), {2.2f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AtlasLayout layout = layout_of(strip, c.rules);
        EXPECT_EQ(layout.outcome, AtlasOutcome::Painted);
        ASSERT_EQ(layout.figures.attempts.size(), c.sides.size());
        for (size_t i = 0; i < c.sides.size(); ++i) {
            EXPECT_FLOAT_EQ(layout.figures.attempts[i].side, c.sides[i]) << i;
            // Packing stops at the first success, so only the last attempt may be marked as
            // placed.
            EXPECT_EQ(layout.figures.attempts[i].placed, i + 1 == c.sides.size()) << i;
        }
        if (c.failedWidth != 0) {
            EXPECT_EQ(layout.figures.attempts[0].requestWidth, c.failedWidth);
            // A zero width marks a request that found no place, while the requested width stays on
            // record.
            EXPECT_EQ(layout.figures.attempts[0].region.width, 0);
        }
    }
}

TEST(AtlasLayout, NothingIsPaintedWithoutTrianglesExtentOrRoom) {
    // All three corners are the same vertex, so there is a triangle to group but its box has no
    // size to scale by.
    const TriangleMesh point = mesh_of({{3, 3, 3}}, {{0, 0, 0}});
    // Two separate triangles in an atlas whose inside holds one 4 x 4 region.
    const TriangleMesh two = mesh_of(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
    // An 8 x 8 atlas has 6 x 6 = 36 texels inside its border. Two regions of 4 x 4 need 32 of
    // them, so only trying shows that they do not fit, whereas three need 48 and can be refused
    // without an attempt.
    const TriangleMesh three = mesh_of({{0, 0, 0},
                                        {1, 0, 0},
                                        {0, 1, 0},
                                        {5, 0, 0},
                                        {6, 0, 0},
                                        {5, 1, 0},
                                        {9, 0, 0},
                                        {10, 0, 0},
                                        {9, 1, 0}},
                                       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    const struct {
        const char* name;
        TriangleMesh mesh;
        AtlasRules rules;
        AtlasOutcome outcome;
        const char* text;
    } cases[] = {
        {"no triangles", synthetic_mesh::empty_mesh(), cply_atlas_rules(64),
         AtlasOutcome::NoTriangles, "the mesh has no triangles"},
        {"every patch a point", point, gobj_atlas_rules(), AtlasOutcome::NoExtent,
         "every patch of the mesh is a point"},
        {"two patches, room for one", two, cply_atlas_rules(8), AtlasOutcome::DoesNotFit,
         "the 2 patches do not fit in the 8 x 8 atlas"},
        {"three patches, room for two at most", three, cply_atlas_rules(8),
         AtlasOutcome::DoesNotFit, "the 3 patches do not fit in the 8 x 8 atlas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AtlasLayout layout = layout_of(c.mesh, c.rules);
        EXPECT_EQ(layout.outcome, c.outcome);
        EXPECT_EQ(outcome_text(layout), c.text);
        // No failing outcome may leave a partly filled image behind.
        EXPECT_TRUE(layout.image.empty());
    }
    // The attempts end once every patch asked for 4 x 4 and still found no place.
    const AtlasLayout layout = layout_of(two, cply_atlas_rules(8));
    // At least two attempts are needed, since the one before the last is read below.
    ASSERT_GT(layout.figures.attempts.size(), 1u);
    const PackingAttempt& last = layout.figures.attempts.back();
    EXPECT_FALSE(last.placed);
    EXPECT_EQ(last.requestWidth, 4);
    EXPECT_EQ(last.requestHeight, 4);
    // The patches are one unit wide, so below a scale of 1 their width truncates to 0 and the
    // request is the bare margin of 4. No smaller scale could shrink it further.
    EXPECT_LT(last.scale * 1.0f, 1.0f);
    // One attempt earlier the scale still gave a width of at least 1 + 4 = 5, so the search ended
    // at the first attempt that asked for the minimum.
    EXPECT_GE(layout.figures.attempts[layout.figures.attempts.size() - 2].scale, 1.0f);
    EXPECT_TRUE(layout_of(three, cply_atlas_rules(8)).figures.attempts.empty())
        << "more patches than 4 x 4 regions fit: no attempt";
}

// Black counts as unpainted, so the black triangle is filled by growth from its neighbours, and
// its centroid is expected to hold their colour like all the others.
TEST(AtlasLayout, PaintsTruncatedColoursAndGrowsThemOverBlackTriangles) {
    TriangleMesh mesh = synthetic_mesh::strip(4, 1);  // 8 triangles in one patch
    // One colour for all the others makes the grown colour the same from whichever side it
    // arrives. The channels cover truncation (254.9 to 254, 0.5 to 0) and a value over 255 (300 -
    // 256 = 44).
    for (Point3f& c : mesh.colours) c = {254.9f, 0.5f, 300.0f};
    mesh.colours[3] = {0, 0, 0};
    const AtlasLayout layout = layout_of(mesh, cply_atlas_rules(64));
    ASSERT_EQ(layout.outcome, AtlasOutcome::Painted);
    ASSERT_EQ(layout.groups.size(), 1u);
    auto pixel = [&](Point2f t) {
        // The image is stored row by row with three bytes per texel; the casts drop the fraction
        // of the position.
        const size_t at = (static_cast<size_t>(t.y) * 64 + static_cast<size_t>(t.x)) * 3;
        return std::array<int, 3>{layout.image[at], layout.image[at + 1], layout.image[at + 2]};
    };
    // The centroid of each triangle, in texels, and 300 kept to its low 8 bits.
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        SCOPED_TRACE("triangle " + std::to_string(t));
        const TriangleIndex& tri = mesh.triangles[t];
        Point2f centroid{0, 0};
        for (int32_t v : {tri.i0, tri.i1, tri.i2}) {
            const Point2f p = layout.texel(0, mesh.vertices[static_cast<size_t>(v)]);
            centroid = {centroid.x + p.x / 3, centroid.y + p.y / 3};
        }
        // Adding a half before the truncation in pixel() picks the texel nearest the centroid.
        EXPECT_EQ(pixel({centroid.x + 0.5f, centroid.y + 0.5f}), (std::array<int, 3>{254, 0, 44}));
    }
    // Four rings of growth around what was painted, no more; the border stays empty.
    AtlasLayout painted;
    // The same steps as the full layout, run by hand in their order and stopped after painting,
    // give the image before growth. Each step reads what the ones before it left in the layout,
    // and the rules must match those used above.
    classifyTriangles(painted, mesh.vertices, mesh.triangles);
    groupClassified(painted, mesh.triangles, mesh.vertices.size());
    measurePatches(painted, mesh.vertices, mesh.triangles);
    packPatches(painted, cply_atlas_rules(64));
    paintPatches(painted, mesh.vertices, mesh.triangles, mesh.colours);
    auto lit = [](const std::vector<uint8_t>& image, int x, int y) {
        const size_t at = (static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 3;
        return (image[at] | image[at + 1] | image[at + 2]) != 0;
    };
    // The distance is the larger of the column and row offsets, so each ring of growth is a
    // square. A texel 4 columns and 3 rows from paint is at distance 4 and must be lit; one at 5
    // must be dark.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Stands for no paint within the window, which reaches 5 texels, one more than the
            // growth.
            int nearest = 99;
            for (int v = std::max(0, y - 5); v <= std::min(63, y + 5); ++v)
                for (int u = std::max(0, x - 5); u <= std::min(63, x + 5); ++u)
                    if (lit(painted.image, u, v))
                        nearest = std::min(nearest, std::max(std::abs(u - x), std::abs(v - y)));
            // The outermost texels must stay black even where paint lies within reach.
            const bool border = x == 0 || y == 0 || x == 63 || y == 63;
            EXPECT_EQ(lit(layout.image, x, y), nearest <= 4 && !border) << x << ", " << y;
        }
    }
}

TEST(AtlasLayout, EveryFaceOfSomeSizeHoldsItsExactColourAtItsCentroid) {
    const struct {
        const char* name;
        TriangleMesh mesh;
        AtlasRules rules;
    } cases[] = {
        {"an icosphere under gobj", synthetic_mesh::icosphere(6, 5.0f), gobj_atlas_rules()},
        {"an icosphere under cply", synthetic_mesh::icosphere(6, 5.0f), cply_atlas_rules(256)},
        {"a height field under gobj", synthetic_mesh::height_field(250, 100), gobj_atlas_rules()},
        {"a cube under cply", synthetic_mesh::cube(), cply_atlas_rules(64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AtlasLayout layout = layout_of(c.mesh, c.rules);
        ASSERT_EQ(layout.outcome, AtlasOutcome::Painted);
        // Counts the faces that pass the size test, so that skipping small ones cannot leave the
        // test with little to check.
        size_t checked = 0;
        for (size_t g = 0; g < layout.groups.size(); ++g) {
            for (int32_t t : layout.groups[g]) {
                const TriangleIndex& tri = c.mesh.triangles[static_cast<size_t>(t)];
                Point2f p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = layout.texel(g, c.mesh.vertices[static_cast<size_t>((&tri.i0)[k])]);
                // Half the absolute cross product of two edges, in texels; the absolute value
                // makes the winding irrelevant.
                const double area = std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) -
                                              (p[1].y - p[0].y) * (p[2].x - p[0].x)) /
                                    2;
                const double perimeter = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) +
                                         std::hypot(p[2].x - p[1].x, p[2].y - p[1].y) +
                                         std::hypot(p[0].x - p[2].x, p[0].y - p[2].y);
                // Twice the area over the perimeter is the radius of the inscribed circle. Sides
                // of 3, 4 and 5 texels give 12 / 12 = 1 and are skipped, since rounding the
                // centroid could reach a neighbouring face; sides of 5, 12 and 13 give 60 / 30 = 2
                // and are checked.
                if (2 * area / perimeter < 2) continue;
                // The pixel whose painted sample lies nearest the centroid.
                const size_t x = static_cast<size_t>((p[0].x + p[1].x + p[2].x) / 3 + 0.5f);
                const size_t y = static_cast<size_t>((p[0].y + p[1].y + p[2].y) / 3 + 0.5f);
                // The row length comes from the layout, as the cases use atlases of different
                // sides.
                const uint8_t* pixel =
                    &layout.image[(y * static_cast<size_t>(layout.side) + x) * 3];
                const Point3f& colour = c.mesh.colours[static_cast<size_t>(t)];
                // The same conversion as in painting: drop the fraction, then keep the low 8 bits.
                EXPECT_EQ(pixel[0], static_cast<int>(colour.x) & 0xFF) << "triangle " << t;
                EXPECT_EQ(pixel[1], static_cast<int>(colour.y) & 0xFF) << "triangle " << t;
                EXPECT_EQ(pixel[2], static_cast<int>(colour.z) & 0xFF) << "triangle " << t;
                ++checked;
            }
        }
        EXPECT_GT(checked, c.mesh.triangles.size() / 2);
    }
}
