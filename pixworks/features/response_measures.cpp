/*
 * Computes three per-pixel corner scores over a small window: two from sums of gradient products,
 * one by comparing grey values with their rotated and mirrored partners. The measures keep no
 * state and do not call each other. Each scores only pixels whose whole window fits in the frame;
 * minEigenScoreMap and symmetryScoreMap leave the border of response as the caller passed it.
 */
#include "response_measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "box_filters.h"

namespace {

// Column sums of gx², gx·gy and gy² over `height` rows from `top`.
void columnSums(const Matrix<float>& gradX, const Matrix<float>& gradY, int top, int height,
                std::vector<float>& xx, std::vector<float>& xy, std::vector<float>& yy) {
    const int w = gradX.cols;
    std::fill(xx.begin(), xx.end(), 0.0f);
    std::fill(xy.begin(), xy.end(), 0.0f);
    std::fill(yy.begin(), yy.end(), 0.0f);
    for (int r = top; r < top + height; ++r) {
        const float* gx = gradX[r];
        const float* gy = gradY[r];
        for (int c = 0; c < w; ++c) {
            xx[c] += gx[c] * gx[c];
            xy[c] += gx[c] * gy[c];
            yy[c] += gy[c] * gy[c];
        }
    }
}

bool sameShape(const Matrix<float>& a, const Matrix<float>& b) {
    return a.rows == b.rows && a.cols == b.cols;
}

}  // namespace

void minEigenScoreMap(const Matrix<float>& gradX, const Matrix<float>& gradY,
                      Matrix<float>& response) {
    if (!sameShape(gradX, gradY) || !sameShape(gradX, response))
        throw "minEigenScoreMap: the images differ in shape";
    const int h = gradX.rows, w = gradX.cols;
    if (h <= 4 || w <= 4) return;
    std::vector<float> xx(w), xy(w), yy(w);
    for (int r = 2; r <= h - 3; ++r) {
        columnSums(gradX, gradY, r - 2, 5, xx, xy, yy);
        float* out = response[r];
        for (int c = 2; c <= w - 3; ++c) {
            float sxx = 0.0f, sxy = 0.0f, syy = 0.0f;
            for (int dx = -2; dx <= 2; ++dx) {
                sxx += xx[c + dx];
                sxy += xy[c + dx];
                syy += yy[c + dx];
            }
            const float difference = sxx - syy;
            // Example: sxx = 5, syy = 2, sxy = 2 gives (7 - sqrt(16 + 9)) / 2 = 1, stored as
            // 0.0325. Rounding can push the value for a pure edge slightly below 0, which the
            // clamp keeps out of the root.
            const float lambda =
                ((sxx + syy) - std::sqrt(4.0f * (sxy * sxy) + difference * difference)) * 0.5f;
            out[c] = std::sqrt(std::max(lambda, 0.0f)) * 0.0325f;
        }
    }
}

void bandPassScoreMap(const Matrix<float>& image, const Matrix<float>& gradX,
                      const Matrix<float>& gradY, Matrix<float>& response) {
    if (!sameShape(image, gradX) || !sameShape(image, gradY))
        throw "bandPassScoreMap: the images differ in shape";
    // response must be a different matrix from image, which is still needed for the subtraction
    // after the four smoothing passes.
    response = image;
    for (int pass = 0; pass < 4; ++pass) lowPass(response, 3);
    response -= image;

    const int h = image.rows, w = image.cols;
    if (h <= 6 || w <= 6) return;
    for (int r = 3; r <= h - 4; ++r)
        for (int c = 3; c <= w - 4; ++c) {
            float sxx = 0.0f, sxy = 0.0f, syy = 0.0f;
            for (int dy = -2; dy <= 2; ++dy) {
                const int reach = 2 - std::abs(dy);
                const float* gx = gradX[r + dy];
                const float* gy = gradY[r + dy];
                for (int dx = -reach; dx <= reach; ++dx) {
                    sxx += gx[c + dx] * gx[c + dx];
                    sxy += gx[c + dx] * gy[c + dx];
                    syy += gy[c + dx] * gy[c + dx];
                }
            }
            const float trace = sxx + syy;
            const float traceSquared = trace * trace;
            // The band-pass value is read just before its own pixel is overwritten, and no other
            // pixel needs it, so the update works in place.
            const float v = response.at(r, c);
            // Testing the square also catches a trace so small that its square underflows to 0.
            // With sxx = syy = 2, sxy = 0 and v = 2 the score is 4 * 4 / 16 * 3 = 3.
            response.at(r, c) = traceSquared == 0.0f
                                    ? 0.0f
                                    : ((v * v * (sxx * syy - sxy * sxy)) / traceSquared) * 3.0f;
        }
}

// The 49 terms are added in window order for every pixel; the loop runs over
// a whole row of pixels per term, so that it vectorises.
void symmetryScoreMap(const Matrix<float>& image, Matrix<float>& response) {
    if (!sameShape(image, response)) throw "symmetryScoreMap: the images differ in shape";
    const int h = image.rows, w = image.cols;
    if (h <= 6 || w <= 6) return;
    const double weight = 0.70710677f;
    const int first = 3, count = w - 6;
    std::vector<float> sums(count);
    for (int r = 3; r <= h - 4; ++r) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                // For dy = 1, dx = 2 the pointers address (r + 1, c + 2), (r - 2, c + 1) and (r -
                // 1, c - 2). No offset exceeds 3, which the margin of 3 covers.
                const float* p = image[r + dy] + first + dx;
                const float* turned = image[r - dx] + first + dy;
                const float* mirrored = image[r - dy] + first - dx;
                for (int i = 0; i < count; ++i) {
                    const float a = p[i] - turned[i];
                    const float b = p[i] - mirrored[i];
                    // The running sum is rounded back to float after each term, so reordering the
                    // terms can change the last bits.
                    sums[i] = static_cast<float>(static_cast<double>(a) * a * weight + sums[i] -
                                                 static_cast<double>(b * b));
                }
            }
        float* out = response[r] + first;
        // On a ramp whose grey value equals x, the squares of a sum to 392 and those of b to 784,
        // so S is about -507 and 0 is written.
        for (int i = 0; i < count; ++i)
            out[i] =
                sums[i] > 0.0f ? static_cast<float>(static_cast<double>(sums[i]) * 0.01) : 0.0f;
    }
}
