/*
 * Remembers which frame shapes each input has announced and compares every new header with those
 * of the other inputs. Inputs are told apart by address alone, and an entry is created at an
 * input's first shape-bearing header.
 */
#include "InputShapes.h"

#include <algorithm>

#include "err.h"
#include "psv.h"

InputShapes::Input& InputShapes::of(const void* input) {
    for (Input& known : inputs) {
        if (known.id == input) return known;
    }
    inputs.push_back({input, {}, false});
    return inputs.back();
}

bool InputShapes::refused(const void* input) const {
    return std::any_of(inputs.begin(), inputs.end(),
                       [input](const Input& known) { return known.id == input && known.refused; });
}

void InputShapes::announce(const void* input, const psv& header) {
    FrameShape shape;
    if (!FrameShape::announcedBy(header, shape)) return;
    // Fetched before the loop, because of() may grow the vector, which would invalidate the loop's
    // iterators and this reference.
    Input& mine = of(input);
    for (const Input& other : inputs) {
        if (other.id == input) continue;
        for (const FrameShape& theirs : other.shapes) {
            if (theirs == shape) continue;
            // Set before err() throws, so the refusal outlasts the exception. The refused shape is
            // not recorded, so the input that announced first carries on.
            mine.refused = true;
            err("%s", ("the stage's inputs bring frames of " + theirs.describe() + " and of " +
                       shape.describe() +
                       "; a stage fed by several stages takes frames of one shape, so the frames "
                       "of the second are not passed on")
                          .c_str());
        }
    }
    if (std::find(mine.shapes.begin(), mine.shapes.end(), shape) == mine.shapes.end()) {
        mine.shapes.push_back(shape);
    }
}
