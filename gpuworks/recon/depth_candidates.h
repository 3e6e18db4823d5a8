#pragma once

// The depth candidates of the depth projection pass and the keys that shape
// them. Candidate j (0 <= j < N) lies at the offset z(j) = (X - j) Delta
// along a pixel's viewing ray, measured from the coarse surface away from
// the drawing camera; it is channel j mod 4 of target texture j / 4. The
// last channel (j = N - 1) holds no candidate: it receives the distance from
// the drawing camera to the surface.
struct DepthCandidates {
    // trunc(budget MB 0.48 2^20 / (W H 4)), rounded down to a multiple of 4.
    int numTextures = 0;
    // min(numTextures, 100) candidates in T = N / 4 textures.
    int N = 0;
    int T = 0;
    // Delta = depthFact / N (the depth step), X = N / 3.
    float delta = 0.0f;
    double X = 0.0;

    // z(j) as the pass uploads it (in double, then float).
    float offset(int j) const { return static_cast<float>((X - j) * delta); }
};

// The candidates for a budget of `budgetMB` over W x H frames (W H > 0).
DepthCandidates depthCandidates(int budgetMB, int W, int H, float depthFact);

// params "gpuMemorySizeMB"; 512 when it is missing or no Int.
int gpuBudgetMB();

// The keys of the pass, params "recon"."projection", read on the chain thread
// before any parallel region.
struct DepthKeys {
    // Radius w of the smoothing and border that yields no points.
    int deprWidth = 2;
    float noiseThresh = 1.0f;
    float deprFact = 1.0f;
    float depthFact = 0.1f;
};
// A missing key throws "[%s] not found", one of another type "[%s] must be
// Int" (or Float); a "deprWidth" below 1 or a "deprFact" at or below 0 is
// refused: "[deprWidth] is 0, it must be at least 1", "[deprFact] is 0, it
// must be above 0".
DepthKeys readDepthKeys();
