/*
 * Works out which stretch of time brings the evolution full circle, so that a loop can be made of
 * it. DeriveLoop first requires a constant speed, then takes the span from the keys of "Evolution"
 * or, without two keys at different times, from the speed alone. ParamsThatBreakTheLoop takes the
 * resulting LoopSpan and names other keyed parameters that would still jump at the seam, so it
 * makes sense only after DeriveLoop has succeeded.
 */
#include "command/cli/loop_timing.h"

#include <cmath>

#include "emulated_host/param_text.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

constexpr const char* kEvolution = "Evolution";
constexpr const char* kSpeed = "Evolution Speed";

// Exact comparison of all four components, with no tolerance for rounding.
bool SameValue(const ParamValue& a, const ParamValue& b) {
  for (int c = 0; c < 4; ++c)
    if (a.v[c] != b.v[c]) return false;
  return true;
}

// The speed, if it is one value at every time.
bool ConstantSpeed(const StoredParam& p, double* speed) {
  // Without keys the stored value counts; once there are keys only their values do, and several
  // equal keys still pass as constant.
  if (p.keys.empty()) {
    *speed = p.value.v[0];
    return true;
  }
  for (const Keyframe& k : p.keys)
    if (k.value.v[0] != p.keys.front().value.v[0]) return false;
  *speed = p.keys.front().value.v[0];
  return true;
}

}  // namespace

bool DeriveLoop(const ParamStore& params, LoopSpan* out, std::string* error) {
  const int evolution = params.FindByName(kEvolution), speed_index = params.FindByName(kSpeed);
  if (evolution < 0 || speed_index < 0) {
    *error = "--loop needs the effect's \"Evolution\" and \"Evolution Speed\" parameters";
    return false;
  }
  double speed = 0;
  if (!ConstantSpeed(params.at(speed_index), &speed)) {
    *error = "--loop cannot find one turn while \"Evolution Speed\" changes over time; keep it constant "
             "(or set it to 0 and key \"Evolution\" over whole turns)";
    return false;
  }
  const std::vector<Keyframe>& keys = params.at(evolution).keys;

  // front() and back() stand for the first and last key in time, so the keys have to be in time
  // order.
  if (keys.size() >= 2 && keys.back().seconds > keys.front().seconds) {
    // The span of the keys, which must hold whole turns.
    const double span = keys.back().seconds - keys.front().seconds;
    const double from_speed = speed * 36.0 * span;
    // Speed and keys add up: speed 1 over 10 s gives 360 degrees, and keys from 0 to 360 add
    // another 360, so turn is 720 and turns is 2.
    const double turn = from_speed + (keys.back().value.v[0] - keys.front().value.v[0]);
    const double turns = std::nearbyint(turn / 360.0);
    // Zero turns is a whole number but brings no full circle, so it is refused too; the 1e-6
    // degrees absorb floating-point rounding.
    if (turns == 0 || std::fabs(turn - turns * 360.0) > 1e-6) {
      *error = "--loop spans the keys of \"Evolution\" (" + FormatNumber(keys.front().seconds) + " s to " +
               FormatNumber(keys.back().seconds) + " s), where the evolution turns " + FormatNumber(turn) +
               " degrees";
      if (speed != 0) *error += " (\"Evolution Speed\" " + FormatNumber(speed) + " adds " + FormatNumber(from_speed) + ")";
      *error += "; a loop needs a whole number of turns (360 degrees each): key whole turns, or set "
                "\"Evolution Speed=0\"";
      return false;
    }
    if (!RationalFromDouble(keys.front().seconds, &out->start)) out->start = Rational{0, 1};
    Rational last;
    if (!RationalFromDouble(keys.back().seconds, &last) || !Subtract(last, out->start, &out->length)) {
      *error = "--loop cannot use key times as far apart as those of \"Evolution\"";
      return false;
    }
    out->turns = static_cast<long>(turns);
    return true;
  }

  if (speed == 0) {
    // One key (two keys at one time are one key: the later replaces the
    // earlier) holds the angle still, just as no key does.
    const std::string keyed = keys.empty() ? "is not keyframed"
                                           : "has a single key (keys at the same time replace each other)";
    *error = "--loop needs an evolving pattern, but \"Evolution Speed\" is 0 and \"Evolution\" " + keyed +
             "; set \"Evolution Speed\" (one turn takes 10 / |speed| seconds) or key \"Evolution\" over a whole "
             "turn at two different times";
    return false;
  }
  // One turn: 360 / (36 |speed|) = 10 / |speed| seconds.
  Rational rate;
  // The length is kept as a fraction: speed 2 gives 10 / 2 = 5 s. The sign is dropped here and
  // comes back in turns.
  if (!RationalFromDouble(std::fabs(speed), &rate) || !Divide(Rational{10, 1}, rate, &out->length)) {
    *error = "--loop cannot time a turn at \"Evolution Speed\" " + FormatNumber(speed);
    return false;
  }
  out->start = Rational{0, 1};
  out->turns = speed > 0 ? 1 : -1;
  return true;
}

std::vector<std::string> ParamsThatBreakTheLoop(const ParamStore& params, const LoopSpan& span) {
  std::vector<std::string> names;
  const int evolution = params.FindByName(kEvolution), speed = params.FindByName(kSpeed);
  const double t0 = ToDouble(span.start), t1 = t0 + ToDouble(span.length);
  for (int i = 1; i < params.count(); ++i) {
    if (i == evolution || i == speed || params.at(i).keys.empty()) continue;
    // Only the two ends are compared, so a parameter that moves in between and returns to its
    // first value is not listed.
    if (!SameValue(params.ValueAt(i, t0), params.ValueAt(i, t1))) names.push_back(params.at(i).name());
  }
  return names;
}

}  // namespace nerilune_command
