#pragma once

// Dense numerics on plain arrays of doubles.
//
// Conventions for every routine below:
// - An m x n matrix is a contiguous row-major array: element (i, j) at i*n + j.
//   The row count always comes before the column count.
// - The caller allocates every input and output at the stated size and keeps
//   ownership. Routines that need scratch take it from the heap per call; when
//   that allocation fails they throw the text "mtx: out of memory".
// - A size below 1 is an empty operand: nothing along that extent is read or
//   written, and no scratch is taken (a product over an empty inner size
//   writes zeros into its non-empty output).
// - No state survives a call; separate arrays may be processed from any number
//   of threads at once. Only the messages and the print routines share stdout.
// - Null pointers for non-empty operands are not detected.

// ---- LU decomposition, determinant, inverse -------------------------------

// Crout LU decomposition with implicit partial pivoting, in place.
// On success a holds L strictly below the diagonal (unit diagonal implied) and
// U on and above it, of the row-permuted input; pivot[j] is the 1-based row
// exchanged with row j at step j; *parity is +1.0 or -1.0 for an even or odd
// number of exchanges; scale (n doubles) is scratch. An exactly zero pivot is
// replaced by 1e-10. Returns 1, or 0 when a row of the input is entirely zero
// (then "\nLUdmcp: Singular Matrix" is printed, a is unchanged and pivot is not
// filled). For n < 1 it sets *parity = 1.0 and returns 1.
int LUdmcp(double* a, int n, int* pivot, double* parity, double* scale);

// Solves A x = b in place in b, with a and pivot from a successful LUdmcp.
void LUbksb(const double* a, int n, const int* pivot, double* b);

// Parity times the product of the diagonal of an LUdmcp result; parity itself
// for n < 1.
double mtxLUDeterminant(const double* a, double parity, int n);

// Determinant of a (unchanged) through LUdmcp on a private copy. 1.0 for
// n < 1; 0.0 when a row is entirely zero (LUdmcp prints its message). A
// singular matrix without a zero row gives a tiny value (the 1e-10 pivot).
double mtxDeterminant(const double* a, int n);

// Inverse of a into out; out may be the same array as a. Nothing is written
// for n < 1. When a row of a is entirely zero (LUdmcp prints its message) no
// inverse exists and out is set to all zeros.
void mtxInverse(const double* a, int n, double* out);

// Same as mtxInverse.
void mtxInvert(const double* a, int n, double* out);

// Row-pointer form: a[1..n][1..n], pivot[1..n], b[1..n]; index 0 is unused.
// A row that is entirely zero prints "\nSingular matrix in routine mtxLUDCMP"
// and the decomposition goes on; an exactly zero pivot becomes 1e-20.
void mtxLUDCMP(double* const* a, int n, int* pivot, double* parity);
void mtxLUBKSB(const double* const* a, int n, const int* pivot, double* b);

// Inverse of the row-major a into the row-major out through mtxLUDCMP and
// mtxLUBKSB. Nothing is written for n < 1.
void mtxInverseRowPtr(const double* a, int n, double* out);

// Gaussian elimination with scaled partial pivoting (threshold 1e-10); a and b
// are overwritten. Returns 1 with the solution in b, 0 when the matrix is
// judged singular (a and b then partly transformed). An empty system (n < 1)
// returns 1 and touches nothing.
int mtxGaussSolve(double* a, int n, double* b);

// Normal equations: P = (A^T A)^-1 A^T (n x m), x = (A^T A)^-1 A^T b.
// When A^T A has a zero row (a zero column of A) the inverse is taken as zero.
void mtxPseudoInverse(const double* A, int m, int n, double* P);
void mtxLeastSquares(const double* A, int m, int n, const double* b, double* x);

// ---- Element routines ------------------------------------------------------
// Products must not write over their inputs; the element-wise routines
// (mtxAdd, mtxSub, mtxScale, vecAdd, vecSub, vecScale) may work in place.

void mtxAddOuterProduct(double* M, const double* x, int n);  // M += x x^T
void mtxMulVec(const double* A, const double* x, int m, int n, double* y);       // y = A x
void mtxTransMulVec(const double* A, const double* x, int m, int n, double* y);  // y = A^T x
void mtxMul(const double* A, const double* B, int m, int n, int p, double* C);   // C = A B
void mtxMulTrans(const double* A, const double* B, int m, int n, int p, double* C);  // A B^T
void mtxTransMul(const double* A, const double* B, int m, int n, int p, double* C);  // A^T B
void mtxAdd(const double* A, const double* B, int m, int n, double* C);
void mtxSub(const double* A, const double* B, int m, int n, double* C);
void mtxScale(const double* A, double s, int m, int n, double* C);
void mtxTranspose(const double* A, int m, int n, double* T);
void mtxCopy(const double* A, int m, int n, double* B);
void mtxGetColumn(const double* A, int c, int m, int n, double* out);  // out[i] = A[i][c]
void vecAdd(const double* x, const double* y, int n, double* z);
void vecSub(const double* x, const double* y, int n, double* z);
void vecScale(const double* x, int n, double s, double* y);
void vecCopy(const double* x, int n, double* y);
double vecDot(const double* x, const double* y, int n);  // 0.0 for n < 1
// Scales x to unit length; leaves it unchanged when its squared norm <= 1e-10.
void vecNormalize(int n, double* x);

// Print on stdout: "\n<title>", then each row on a new line, wrapping after
// every 6 values (" %lf " per value; vecPrint uses "\t%lf "), then a newline.
void mtxPrint(const char* title, const double* A, int m, int n);
void vecPrint(const char* title, const double* x, int n);

// ---- Singular value decomposition -----------------------------------------

// Golub-Reinsch SVD: a (m x n, unchanged) = U diag(w) V^T with u (m x n),
// w (n values, unsorted), v (n x n, V itself, not its transpose); rv1 holds n
// doubles of scratch. Allocates nothing. Each singular value gets at most 30
// QR sweeps; a converged value is made >= 0 with its column of V negated.
// Returns 1 when every value converged, 0 when at least one did not (that
// value and its vectors are left as the last sweep made them). m may be below
// n (then at least n - m values are 0). For n < 1 nothing is written and the
// result is 1.
int mtxSVD(const double* a, int m, int n, double* u, double* w, double* v, double* rv1);

// Runs mtxSVD and returns the smallest singular value divided by the largest
// (1.0 for n == 1; NaN for a zero matrix); vmin receives the column of V of the
// smallest value (the first on ties). For n < 1 returns 1.0 and writes nothing.
double mtxConditionNumber(const double* a, int m, int n, double* vmin, double* u, double* w,
                          double* v, double* rv1);

// Least-squares solution x (n) of a x = b (m) through mtxSVD (tmp is its
// scratch): singular values below 1e-6 times the largest are set to exactly 0
// in w, then mtxSVBKSB. Nothing is computed for n < 1.
void mtxSolveSVD(const double* a, int m, int n, double* x, const double* b, double* u, double* w,
                 double* v, double* tmp);

// x = V diag(1/w) U^T b, skipping singular values below 1e-20; tmp holds n
// doubles of scratch.
void mtxSVBKSB(const double* u, const double* w, const double* v, int m, int n, const double* b,
               double* x, double* tmp);
