// Level conversions of the sound engine: decibels and linear gains, the fast
// approximations of 10^x and 20 log10(g) that per-frame code uses, and the
// scale of the banks' low-pass values. Pure functions in single precision;
// any thread.
#pragma once

namespace hv::audio {

// 10^(dB / 20); 0 at -144 dB and below.
float DbToGain(float db);

// 20 log10(g); -160 for gains at or below 1e-8, negative gains included.
float GainToDb(float gain);

// About 10^x from the float's bit layout and a quadratic in the mantissa
// (callers pass dB x 0.05 for a gain): off by up to about 0.1 % (10^0 gives
// 0.999039). 0 below x = -37 and for a NaN x; x above 38.5 counts as 38.5,
// the largest value whose result still is a finite float.
float FastPow10(float x);

// About 20 log10(|g|) from the float's exponent and a series in its
// mantissa. There is no floor: 0 gives about -764.6.
float FastGainToDb(float gain);

// A low-pass value of the banks (0 to 100, clamped) as a cut-off frequency:
// linear from 20000 Hz at 0 to 7000 Hz at 30, then falling exponentially to
// 16.797443 Hz at 100.
float LowPassValueToHz(float value);

}  // namespace hv::audio
