// Keyframes as --key gives them: linear between keys for numbers, angles,
// points and colours, held for popups, constant outside the keys; the
// effect renders a key's halfway value exactly like that value set
// directly, and sees the key count through PF_GetKeyframeCount.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "emulated_host/host.h"
#include "emulated_host/param_text.h"
#include "tests/emulated_host/param_defs.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on
namespace {

using namespace emulated_host::testing;

// Reads one key as the command line would. Width and height turn a position in pixels into the
// stored percentages: 960,1080 in a 1920x1080 layer is 50, 100. A text that fails to parse fails
// the test but still returns a default key, since a function with a result cannot use ASSERT.
ParsedKey Key(const ParamStore& store, const char* text, A_long width = 1920, A_long height = 1080) {
  ParsedKey key;
  std::string error;
  EXPECT_TRUE(ParseKeySetting(store, text, width, height, &key, &error)) << text << ": " << error;
  return key;
}

// Keys are set in the order given, so of two at the same time the later one stays.
void ApplyKeys(ParamStore* store, std::initializer_list<const char*> texts) {
  for (const char* t : texts) {
    const ParsedKey k = Key(*store, t);
    store->SetKeyframe(k.index, k.seconds, k.value);
  }
}

TEST(Keyframes, InterpolateLinearlyHoldPopupsAndStayConstantOutside) {
  ParamStore s = EffectLikeStore();
  ApplyKeys(&s, {"Pattern Size=200@1", "Pattern Size=400@3", "Rotation=-90@1", "Rotation=270@3",
                 "Position=0,0@1", "Position=960,1080@3", "Cell Color=#000000@1", "Cell Color=#FF8040@3",
                 "Output=Full Pattern@1", "Output=Height Map@3"});
  // Pattern Size goes from 200 at 1 s to 400 at 3 s, so 1.5 s is a quarter of the way: 250.
  // Colours are stored alpha first and not rounded, hence 127.5. A popup keeps its earlier choice
  // right up to the next key, so 2.999 s still gives 1 and 3 s gives 3. Components a parameter
  // does not use are 0.
  const struct {
    int index;
    double seconds;
    double v0, v1, v2, v3;
  } cases[] = {
      {kSize, 2, 300, 0, 0, 0},       {kSize, 1.5, 250, 0, 0, 0},    {kSize, 0, 200, 0, 0, 0},
      {kSize, 99, 400, 0, 0, 0},      {kRotation, 2, 90, 0, 0, 0},    {kPosition, 2, 25, 50, 0, 0},
      {kCellColor, 2, 255, 127.5, 64, 32}, {kOutput, 2.999, 1, 0, 0, 0}, {kOutput, 3, 3, 0, 0, 0},
      {kOutput, -5, 1, 0, 0, 0},      {kOutput, 7, 3, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ParamValue v = s.ValueAt(c.index, c.seconds);
    EXPECT_DOUBLE_EQ(v.v[0], c.v0) << c.index << " at " << c.seconds;
    EXPECT_DOUBLE_EQ(v.v[1], c.v1) << c.index << " at " << c.seconds;
    EXPECT_DOUBLE_EQ(v.v[2], c.v2) << c.index << " at " << c.seconds;
    EXPECT_DOUBLE_EQ(v.v[3], c.v3) << c.index << " at " << c.seconds;
  }
}

TEST(Keyframes, BadKeysNameTheOptionAndWhatItTakes) {
  const ParamStore s = EffectLikeStore();
  // Each row breaks one rule: no time, the time before the equals sign, a time that is no number
  // or beyond the limit, a value below the minimum, and an unknown name.
  const struct {
    const char* text;
    const char* must_say;
  } cases[] = {
      {"Pattern Size=200", "--key \"Pattern Size=200\" is not NAME=VALUE@SECONDS"},
      {"Pattern Size@2=200", "is not NAME=VALUE@SECONDS"},
      {"Pattern Size=200@later", "the time after @ must be seconds from -1000000 to 1000000"},
      {"Pattern Size=200@2e7", "the time after @ must be seconds"},
      {"Pattern Size=1@2", "\"Pattern Size\" takes a number from 10 to 5000"},
      {"Nope=1@2", "unknown parameter \"Nope\" in --key"},
  };
  for (const auto& c : cases) {
    ParsedKey key;
    std::string error;
    EXPECT_FALSE(ParseKeySetting(s, c.text, 1920, 1080, &key, &error)) << c.text;
    EXPECT_NE(error.find(c.must_say), std::string::npos) << c.text << " gave: " << error;
  }
}

// ---- what the effect sees ------------------------------------------------------

// A stand-in effect that declares the effect-like parameters and, asked for
// its dynamic flags, reads every key count through the Param Utils suite.
std::vector<PF_KeyIndex> g_counts;

PF_Err CountingMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef*[], PF_LayerDef*, void*) {
  if (cmd == PF_Cmd_PARAMS_SETUP) {
    // Parameter 0 is the input layer, which an effect does not add itself, so the loop starts at
    // 1, while num_params counts it.
    const ParamStore defs = EffectLikeStore();
    for (int i = 1; i < defs.count(); ++i) {
      // add_param takes a pointer it may write through, so it gets a copy and not the store's
      // const definition.
      PF_ParamDef d = defs.at(i).def;
      if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &d)) return err;
    }
    out->num_params = defs.count();
  }
  if (cmd == PF_Cmd_QUERY_DYNAMIC_FLAGS) {
    const void* table = nullptr;
    if (PF_Err err = in->pica_basicP->AcquireSuite(kPFParamUtilsSuite, 3, &table)) return err;
    const auto* suite = static_cast<const PF_ParamUtilsSuite3*>(table);
    // The -99 is no possible count, so an entry the suite call did not fill in cannot pass for "no
    // keys".
    g_counts.assign(static_cast<size_t>(in->num_params), -99);
    for (int i = 1; i < in->num_params; ++i)
      suite->PF_GetKeyframeCount(in->effect_ref, i, &g_counts[static_cast<size_t>(i)]);
    // Each suite acquired has to be released; the host counts both, and the test's Balanced()
    // check fails if one is missing.
    in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, 3);
  }
  return PF_Err_NONE;
}

// Stands in for a plug-in's registration entry: it passes the names to the host's callback and
// returns the callback's result.
PF_Err CountingRegister(void* in_ptr, PF_PluginDataCB2 cb, const SPBasicSuite*, const char*, const char*) {
  return cb(in_ptr, reinterpret_cast<const A_u_char*>("Counting"), reinterpret_cast<const A_u_char*>("Counting"),
            reinterpret_cast<const A_u_char*>("Tests"), reinterpret_cast<const A_u_char*>("EffectMain"),
            0x65464B54, 13, 28, 8, reinterpret_cast<const A_u_char*>("https://example.test"));
}

TEST(Keyframes, TheEffectSeesTheKeyCountOfEachParameter) {
  Host host;
  // The two functions take the place of a loaded module. The calls that follow must keep their
  // order, because the host knows the parameters' names only after ParamsSetup, and ApplyKeys
  // looks them up.
  host.AttachEntryPoints(CountingRegister, CountingMain);
  ASSERT_EQ(host.Register(), PF_Err_NONE);
  ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
  ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
  // Three keys on "Pattern Size" (the second at 2 s replaces the first
  // there), one on "Output".
  ApplyKeys(&host.params(), {"Pattern Size=200@0", "Pattern Size=300@2", "Pattern Size=350@2",
                             "Pattern Size=400@4", "Output=Lines Only@1"});
  A_long flags = 0;
  ASSERT_EQ(host.QueryDynamicFlags(FrameSpec{}, &flags), PF_Err_NONE);
  ASSERT_EQ(g_counts.size(), static_cast<size_t>(host.params().count()));
  for (int i = 1; i < host.params().count(); ++i) {
    // Four keys were given for Pattern Size, but two share 2 s, so 3 remain; a parameter without
    // keys reports 0.
    const PF_KeyIndex expect = i == kSize ? 3 : i == kOutput ? 1 : 0;
    EXPECT_EQ(g_counts[static_cast<size_t>(i)], expect) << host.params().at(i).name();
  }
  EXPECT_DOUBLE_EQ(host.params().ValueAt(kSize, 2).v[0], 350);
  EXPECT_TRUE(host.counters().Balanced());
}

#ifdef NERILUNE_MODULE_PATH

// The real effect: a frame between two keys equals the frame with the
// halfway value set directly, at the same time.
std::unique_ptr<Host> OpenEffect() {
  auto host = std::make_unique<Host>();
  std::string error;
  EXPECT_TRUE(host->Open(NERILUNE_MODULE_PATH, &error)) << error;
  host->SetThreadCount(2);
  return host;
}

OutputWorld RenderAt(Host* host, double seconds, int depth) {
  FrameSpec frame;
  frame.width = 160;
  frame.height = 90;
  frame.depth = depth;
  frame.SetSeconds(seconds);
  OutputWorld world;
  EXPECT_EQ(host->RenderFrame(frame, &world, nullptr), PF_Err_NONE);
  return world;
}

// Compares only the visible bytes of each row, because padding may differ between two equal
// pictures. Both worlds must have the same depth, as the row length is taken from the first alone.
bool SamePixels(const OutputWorld& a, const OutputWorld& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  const size_t row = static_cast<size_t>(a.width()) * OutputWorld::BytesPerPixel(a.depth());
  for (A_long y = 0; y < a.height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), row) != 0) return false;
  return true;
}

TEST(Keyframes, TheEffectRendersTheHalfwayValueBetweenTwoKeys) {
  // The halfway colour of #FF4020 is 127.5, 32, 16; it is set directly as 128,32,16 because the
  // effect receives colours in whole 8-bit steps.
  const struct {
    std::vector<const char*> keys;
    const char* halfway;  // the value at 1 s
    double seconds;
  } cases[] = {
      {{"Pattern Size=200@0", "Pattern Size=400@2"}, "Pattern Size=300", 1},
      {{"Rotation=0@0", "Rotation=90@2"}, "Rotation=45", 1},
      {{"Position=0,0@0", "Position=100,60@2"}, "Position=50,30", 1},
      {{"Cell Color=#000000@0", "Cell Color=#FF4020@2"}, "Cell Color=128,32,16", 1},
      {{"Evolution=0@0", "Evolution=180@2"}, "Evolution=90", 1},
      {{"Output=Lines Only@0", "Output=Height Map@2"}, "Output=Lines Only", 1},  // held
      {{"Wave Amount=50@1", "Wave Amount=300@2"}, "Wave Amount=300", 5},          // after the last key
  };
  for (const auto& c : cases) {
    for (int depth : {8, 32}) {
      // A new host for each side and depth, so that no key or value carries over from an earlier
      // case.
      auto keyed = OpenEffect();
      for (const char* k : c.keys) {
        const ParsedKey key = Key(keyed->params(), k, 160, 90);  // positions in pixels of this layer
        keyed->params().SetKeyframe(key.index, key.seconds, key.value);
      }
      auto direct = OpenEffect();
      ParsedSetting setting;
      std::string error;
      ASSERT_TRUE(ParseSetting(direct->params(), c.halfway, 160, 90, &setting, &error)) << error;
      direct->params().SetValue(setting.index, setting.value);
      // Both sides render at the same time, so anything else that depends on time is equal and
      // only the parameter's value can make a difference.
      EXPECT_TRUE(SamePixels(RenderAt(keyed.get(), c.seconds, depth), RenderAt(direct.get(), c.seconds, depth)))
          << c.halfway << " at depth " << depth;
    }
  }
}

TEST(Keyframes, AnyKeyOnTheSpeedMakesTheEffectSayFramesVary) {
  // The value is 0 at every time, but keys exist: the effect must ask the
  // host each time, so frames vary.
  auto host = OpenEffect();
  ParsedSetting zero;
  std::string error;
  ASSERT_TRUE(ParseSetting(host->params(), "Evolution Speed=0", 160, 90, &zero, &error)) << error;
  host->params().SetValue(zero.index, zero.value);
  A_long flags = 0;
  ASSERT_EQ(host->QueryDynamicFlags(FrameSpec{}, &flags), PF_Err_NONE);
  // Without keys a speed of 0 means a still picture, so the flag has to be clear here; otherwise
  // the check after the keys would prove nothing.
  EXPECT_FALSE(flags & PF_OutFlag_NON_PARAM_VARY);
  ApplyKeys(&host->params(), {"Evolution Speed=0@0", "Evolution Speed=0@1"});
  ASSERT_EQ(host->QueryDynamicFlags(FrameSpec{}, &flags), PF_Err_NONE);
  EXPECT_TRUE(flags & PF_OutFlag_NON_PARAM_VARY);
  // The effect must have learned this by asking for the key count: the value it is handed is 0
  // both before and after.
  EXPECT_GT(host->counters().keyframe_count_calls, 0);
}

#endif  // NERILUNE_MODULE_PATH

}  // namespace
}  // namespace nerilune_command
