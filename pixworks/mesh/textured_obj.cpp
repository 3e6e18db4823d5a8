/*
 * Exports a mesh as a textured OBJ under a name chosen by the caller. writeTexturedObj builds the
 * layout, prints its figures, and only for a painted one hands it to writeTexturedObjFiles. The
 * figures come first so that they are also printed when the patches do not fit or nothing can be
 * painted.
 */
#include "textured_obj.h"

#include "ConsoleLine.h"
#include "atlas_layout.h"
#include "err.h"
#include "number_text.h"
#include "textured_obj_files.h"
#include "time_count.h"
#include "trace_line.h"

namespace {

void print_figures(const AtlasLayout& layout) {
    const AtlasFigures& figures = layout.figures;
    trace_line(std::to_string(figures.floodGroups), "groups.size()");
    trace_line(std::to_string(layout.groups.size()), "groups.size()");
    // Without groups there may be no order[0] to read below.
    if (layout.groups.empty()) return;
    trace_line(number_text(figures.areaRoot), "tlen");
    trace_line(number_text(figures.estimate), "tlen");
    for (const PackingAttempt& attempt : figures.attempts) {
        trace_line(number_text(layout.order[0].first), "len[0].first");
        trace_line(number_text(attempt.side), "tlen");
        // The request and returned width matter only for a failed attempt, so a first-try success
        // prints just its diagonal and side.
        if (attempt.placed) continue;
        trace_line(std::to_string(attempt.requestWidth), "iW");
        trace_line(std::to_string(attempt.requestHeight), "iH");
        trace_line(std::to_string(attempt.region.width), "rect.z");
    }
}

}  // namespace

void writeTexturedObj(const std::vector<Point3f>& vertices,
                      const std::vector<TriangleIndex>& triangles,
                      const std::vector<Point3f>& colours, const std::string& name, int32_t side) {
    const int64_t started = time_count();
    const AtlasLayout layout =
        buildAtlasLayout(vertices, triangles, colours, cply_atlas_rules(side));
    print_figures(layout);
    if (layout.outcome == AtlasOutcome::DoesNotFit)
        err("%s", (outcome_text(layout) + "; " + name + " not written").c_str());
    if (layout.outcome != AtlasOutcome::Painted) {
        ConsoleLine() << name << " not written: " << outcome_text(layout) << "\n";
        return;
    }
    // For "out/m.obj" the files are "out/m.obj.jpg" and "out/m.obj.mtl", while the references
    // inside them are "m.obj.jpg" and "m.obj.mtl".
    const std::string base = base_name(name);
    writeTexturedObjFiles(layout, vertices, triangles,
                          {name + ".jpg", name + ".mtl", name, base + ".mtl", base + ".jpg"});
    ConsoleLine() << "indexing time " << (time_count() - started) / 1000 << " ms\n" << std::flush;
}
