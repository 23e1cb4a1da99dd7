// The span of a seamless loop. The pattern depends on time only through
// the evolution angle, "Evolution Speed" x 36 x t + "Evolution" degrees
// (the speed counts 36 degrees per second), and looks the same again after
// a whole turn of 360 degrees. So:
//   - without keyframes on "Evolution", one turn takes 360 / (36 x |speed|)
//     = 10 / |speed| seconds, from time 0;
//   - with two or more keys on "Evolution", the loop spans its first to its
//     last key, and the angle must turn a whole number of times across it
//     (speed and keys together).
// A loop of N frames puts frame k at start + k x span / N, so frame N would
// be frame 0 again.
#pragma once

#include <string>
#include <vector>

#include "command/output/frame_clock.h"
#include "emulated_host/param_store.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

struct LoopSpan {
  Rational start;   // seconds
  Rational length;  // seconds
  long turns = 1;   // whole turns of the evolution over the span (sign: direction)
};

// False with a message for the user when the settings cannot loop: the
// evolution does not move, "Evolution Speed" changes over time, or keyed
// evolution turns by no whole number of turns.
bool DeriveLoop(const ParamStore& params, LoopSpan* out, std::string* error);

// The other keyframed parameters whose values differ at the two ends of the
// span; they make the loop jump.
std::vector<std::string> ParamsThatBreakTheLoop(const ParamStore& params, const LoopSpan& span);

}  // namespace nerilune_command
