#pragma once

#include "Matrix.h"

// Whether a hypothesis h (3 x 3, b onto a) of the consensus search may be
// scored: its rotation atan((h10 - h01) / (h11 + h00)), in float, below
// 30 degrees in magnitude (an angle that is not a number fails), and its
// area scale h00 h11 - h10 h01, in float, strictly between 1 / 1.8 and 1.8.
// Both compared in double.
bool passesHypothesisGates(const Matrix<float>& h);
// The same on the nine row-major elements of h.
bool passesHypothesisGates(const float* h);

// passesHypothesisGates of kGateLanes hypotheses side by side, element k of
// lane h's at h[k][h] (as estimateAffineBatch writes its fits): bit h set
// where lane h passes.
constexpr int kGateLanes = 8;
unsigned lanesPassingHypothesisGates(const float (*h)[kGateLanes]);
