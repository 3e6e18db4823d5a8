#pragma once

// The shader texts of the context's copy program (shaders/copy.vert and
// shaders/copy.frag, embedded byte for byte at build time): the fragment
// stage copies the rectangle texture on sampler "Image" pixel for pixel,
// multiplied by the float "Scale".
extern const char kCopyVertexText[];
extern const char kCopyFragmentText[];
