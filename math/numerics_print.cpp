#include <cstddef>
#include <cstdio>

#include "numerics.h"

namespace {

// One row of values, each row starting on a new line and wrapping after six.
void print_row(const double* values, int count, const char* format) {
    for (int j = 0; j < count; ++j) {
        if (j % 6 == 0) std::printf("\n");
        std::printf(format, values[j]);
    }
}

}  // namespace

void mtxPrint(const char* title, const double* A, int m, int n) {
    std::printf("\n%s", title);
    for (int i = 0; i < m; ++i) print_row(A + std::ptrdiff_t(i) * n, n, " %lf ");
    std::printf("\n");
}

void vecPrint(const char* title, const double* x, int n) {
    std::printf("\n%s", title);
    print_row(x, n, "\t%lf ");
    std::printf("\n");
}
