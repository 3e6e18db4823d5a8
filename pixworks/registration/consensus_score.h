#pragma once

#include <cstddef>
#include <cstdint>

#include "vectors.h"

// The consensus score of an affine hypothesis h (row-major, 6 used) over
// `count` test pairs: the sum, in list order and in double, of each pair's
// squared residual |ta - h(tb)|^2 (in float) capped at radius2Exact (the
// capped term is that exact integer).

// The plain form: true, with the sum, when the running sum stays below
// best; false as soon as it reaches it (a NaN term makes it false too).
bool sequentialScoreBelow(const float* h, const Point2f* ta, const Point2f* tb, size_t count,
                          int64_t radius2Exact, float best, double& sum);

// How the terms are summed for a quick decision: in any order, AVX2 or
// plain, with room for a running check every few terms.
enum class ScoreSumKernel { Plain, Avx2 };

// sequentialScoreBelow's answer and sum, bit for bit: the terms are first
// summed in any order by `kernel`; a sum whose rounding bound lies wholly
// at or above best refuses (non-negative terms: the ordered sum only grows),
// one wholly below is confirmed by the ordered sum, and anything else is
// left to sequentialScoreBelow.
bool boundedScoreBelow(const float* h, const Point2f* ta, const Point2f* tb, size_t count,
                       int64_t radius2Exact, float best, double& sum, ScoreSumKernel kernel);

// boundedScoreBelow with the widest kernel the processor runs.
bool consensusScoreBelow(const float* h, const Point2f* ta, const Point2f* tb, size_t count,
                         int64_t radius2Exact, float best, double& sum);

// A quick refusal for kScoreLanes hypotheses side by side (element k of
// lane h's hypothesis at h[k][h], as estimateAffineBatch writes its fits):
// each lane's ordered sum of the first few terms, formed as
// sequentialScoreBelow forms it. Returns the lanes among `lanes` (bit h for
// lane h) whose partial sum stays below best; for every other lane of
// `lanes` sequentialScoreBelow answers false. AVX2 where the processor has
// it (the same answer).
constexpr int kScoreLanes = 8;
unsigned lanesOpenAfterFirstTerms(const float (*h)[kScoreLanes], const Point2f* ta,
                                  const Point2f* tb, size_t count, int64_t radius2Exact,
                                  float best, unsigned lanes);
