#pragma once

#include <vector>

#include "FrameShape.h"

class psv;

// The frame shapes that the inputs of a stage fed by several stages announce
// in their stream headers. Such a stage runs one chain, so the frames of all
// its inputs must be of one shape: a header whose shape differs from one that
// another input announced is refused, and its input counts as refused from
// then on. Whatever the order in which the inputs' items arrive, a set of
// inputs whose headers disagree is refused. Used on its stage's thread only.
class InputShapes {
public:
    // Notes the shape that a stream header from `input` announces (a header
    // without Int "dataX" and "dataY" announces none). Throws a text naming
    // both shapes when another input announced another shape.
    void announce(const void* input, const psv& header);
    // Whether a header of `input` was refused.
    bool refused(const void* input) const;

private:
    struct Input {
        const void* id;
        std::vector<FrameShape> shapes;
        bool refused;
    };
    Input& of(const void* input);

    std::vector<Input> inputs;
};
