#pragma once

// The fragment texts of the GPU fill steps (shaders/*.frag, embedded byte for
// byte at build time). Each begins with the line
// "#extension GL_ARB_texture_rectangle : enable".
extern const char kGfillFragmentText[];             // gfill.frag
extern const char kGfillmsFragmentText[];           // gfillms.frag
extern const char kGfillmmThresholdFragmentText[];  // gfillmm_threshold.frag
extern const char kGfillmmMeanFragmentText[];       // gfillmm_mean.frag
extern const char kGfillmmFillFragmentText[];       // gfillmm_fill.frag
extern const char kGfillwsDensityFragmentText[];    // gfillws_density.frag
extern const char kGfillwsSobelFragmentText[];      // gfillws_sobel.frag
