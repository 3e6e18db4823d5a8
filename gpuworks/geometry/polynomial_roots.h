#pragma once

// Real-root solvers for polynomials of degree 3, 4 and 5 in double precision.
// Coefficients are in ascending order of power (c[i] multiplies x^i) and are
// only read. Every solver returns 0; the number of real roots goes to *count.
// Degenerate input shows only in the count or as non-finite values. No state;
// any thread (solveQuintic also writes to standard output).

// Up to three real roots, each polished by one Newton step. Cubic (c3 != 0,
// a NaN c3 counting as 0): three distinct roots in ascending order, or the one
// root of Cardano's form (a double root is reported once). Quadratic: two
// roots, none for a double root. Linear: one root.
int solveCubic(const double c[4], double roots[3], int* count);

// All four roots through the resolvent cubic (Ferrari): re/im hold real and
// imaginary parts, the count real roots in re[0 .. count-1]; unsorted, not
// polished. A biquadratic (the resolvent's largest root m with 2m - p <= 0)
// is solved as a quadratic in x^2. c4 = 0 solves the cubic into re and
// leaves im alone.
int solveQuartic(const double c[5], double re[4], double im[4], int* count);

// One real root by Newton's method from `start` (each step written to
// standard output), then the deflated quartic: re[0] is that root. Stops with
// count 0 and an error line when c5 = 0, when an iterate is not finite, or
// after 100 steps without two iterates within 1e-8.
int solveQuintic(const double c[6], double re[5], double im[5], int* count, double start);

double minOf(double a, double b);
double maxOf(double a, double b);
// -1, 0 or 1; NaN gives 0.
int signOf(double x);
// Real cube root; 0 for 0 and NaN.
double cubeRoot(double x);
