// Pi, in the one spelling every angle of the effect is computed from: the
// nearest double, so any literal form gives the same bits.
#pragma once

constexpr double kPi = 3.14159265358979323846;
// Exact: scaling by a power of two changes only the exponent.
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = 0.5 * kPi;
