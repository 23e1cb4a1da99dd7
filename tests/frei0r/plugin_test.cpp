// The built plugin through its frei0r functions, called the way a host
// calls them (and the ways a careless one might): what it says it is, its
// parameters against the command's, values that read back unchanged,
// malformed values clamped or ignored, and instances that render side by
// side on several threads exactly as one alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/frei0r/frei0r_api.h"

namespace {

// Loads the built plugin once for the whole suite and reaches it through the function pointers in
// g_api. Suite setup looks the functions up and calls init; teardown calls deinit before
// unloading. In between, the tests construct instances, set parameters by index, render with
// update and destruct what they made. Static helpers turn names into indices and wrap values in
// the pointers frei0r expects, while tables of inputs and expected values drive the checks. Apart
// from g_api, which stays unchanged between setup and teardown, the tests share no instance.
struct Api {
  void* handle = nullptr;
  decltype(&f0r_init) init = nullptr;
  decltype(&f0r_deinit) deinit = nullptr;
  decltype(&f0r_get_plugin_info) plugin_info = nullptr;
  decltype(&f0r_get_param_info) param_info = nullptr;
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) set = nullptr;
  decltype(&f0r_get_param_value) get = nullptr;
  decltype(&f0r_update) update = nullptr;
};

Api g_api;

// F is deduced from the Api field, so the pointer from dlsym gets the signature the header
// declares. ASSERT macros return without a value, so the function must be void and hand its result
// out through a parameter.
template <typename F>
void Resolve(const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(g_api.handle, name));
  ASSERT_NE(*out, nullptr) << name;
}

using Frame = std::vector<uint32_t>;

class Plugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_api.handle = dlopen(NERILUNE_FREI0R_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(g_api.handle, nullptr) << dlerror();
    Resolve("f0r_init", &g_api.init);
    Resolve("f0r_deinit", &g_api.deinit);
    Resolve("f0r_get_plugin_info", &g_api.plugin_info);
    Resolve("f0r_get_param_info", &g_api.param_info);
    Resolve("f0r_construct", &g_api.construct);
    Resolve("f0r_destruct", &g_api.destruct);
    Resolve("f0r_set_param_value", &g_api.set);
    Resolve("f0r_get_param_value", &g_api.get);
    Resolve("f0r_update", &g_api.update);
    ASSERT_EQ(g_api.init(), 1);
  }
  static void TearDownTestSuite() {
    // Teardown also runs after a failed setup, hence the null checks. deinit comes first because
    // its code lives in the library that dlclose may unload.
    if (g_api.deinit) g_api.deinit();
    if (g_api.handle) dlclose(g_api.handle);
  }

  static int ParamCount() {
    f0r_plugin_info_t info{};
    g_api.plugin_info(&info);
    return info.num_params;
  }
  // Asks the plugin for each name in turn, so the tests do not depend on fixed positions. An
  // unknown name records a failure and gives -1, an index the plugin is expected to ignore.
  static int IndexOf(const std::string& name) {
    for (int i = 0; i < ParamCount(); ++i) {
      f0r_param_info_t info{};
      g_api.param_info(&info, i);
      if (name == info.name) return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return -1;
  }
  static Frame Render(f0r_instance_t instance, unsigned width, unsigned height, double seconds) {
    // The fill pattern makes a frame that update left alone recognisable. Width and height must be
    // those the instance was constructed with, since update takes no size and writes a whole
    // frame.
    Frame frame(static_cast<size_t>(width) * height, 0xDEADBEEFu);
    g_api.update(instance, seconds, nullptr, frame.data());
    return frame;
  }
  static double GetDouble(f0r_instance_t instance, int index) {
    // NaN equals nothing, so a get that writes no value fails the comparison that follows.
    double t = std::nan("");
    g_api.get(instance, &t, index);
    return t;
  }
  static void SetDouble(f0r_instance_t instance, int index, double t) { g_api.set(instance, &t, index); }
  static void SetText(f0r_instance_t instance, int index, const char* text) {
    // A frei0r string parameter is passed as the address of a char pointer, not as the text
    // itself; the cast only drops const.
    g_api.set(instance, const_cast<char**>(&text), index);
  }
  static std::string GetText(f0r_instance_t instance, int index) {
    char* text = nullptr;
    g_api.get(instance, &text, index);
    // Returned as a std::string, so a later set cannot alter what the caller holds.
    return text ? text : "(null)";
  }
};

// The names `nerilune params --values` prints, in its order.
std::vector<std::string> CommandParamNames() {
  std::vector<std::string> names;
  FILE* pipe = popen(NERILUNE_COMMAND_PATH " params --values", "r");
  // An empty list is enough to report trouble here: the caller's count check then fails.
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    const std::string s = line;
    const size_t eq = s.find('=');
    // Lines starting with # are skipped, and the name is everything before the first equals sign,
    // so "Pattern Size=400" gives "Pattern Size".
    if (s[0] != '#' && eq != std::string::npos) names.push_back(s.substr(0, eq));
  }
  pclose(pipe);
  return names;
}

TEST_F(Plugin, IsASourceWithTheCommandsParameters) {
  f0r_plugin_info_t info{};
  g_api.plugin_info(&info);
  EXPECT_STREQ(info.name, "Nerilune");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_SOURCE);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_EQ(info.major_version, 1);

  const std::vector<std::string> names = CommandParamNames();
  // This stops the test on a mismatch, because the loop below uses the plugin's count to index the
  // command's names.
  ASSERT_EQ(info.num_params, static_cast<int>(names.size()));
  // Only the exceptions are listed; a parameter missing from this map must be a double.
  const std::map<std::string, int> not_doubles = {{"Position", F0R_PARAM_POSITION},
                                                  {"Cell Color", F0R_PARAM_COLOR},
                                                  {"Line Color", F0R_PARAM_COLOR},
                                                  {"Output", F0R_PARAM_STRING}};
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t p{};
    g_api.param_info(&p, i);
    EXPECT_EQ(p.name, names[static_cast<size_t>(i)]) << "parameter " << i;
    const auto it = not_doubles.find(p.name);
    EXPECT_EQ(p.type, it == not_doubles.end() ? F0R_PARAM_DOUBLE : it->second) << p.name;
    EXPECT_NE(p.explanation, nullptr) << p.name;
  }
}

// Each double's mapping: value = at 0 + t x (at 1 - at 0), to the nearest
// millionth (whole sliders: whole numbers), clamped to the valid range.
struct DoubleParam {
  const char* name;
  double at_zero, at_one, lowest, highest, dephault;
};
const DoubleParam kDoubles[] = {
    {"Pattern Size", 20, 1000, 10, 5000, 400},    {"Rotation", 0, 360, -32767, 32767, 0},
    {"Random Seed", 0, 1000, 0, 10000, 0},        {"Cell Size", 50, 300, 50, 300, 100},
    {"Cell Size Random", 0, 200, 0, 200, 100},    {"Disperse", 0, 100, 0, 100, 100},
    {"Edge Curve", 0, 100, 0, 100, 55},           {"Bubble Amount", 0, 100, 0, 100, 50},
    {"Bubble Size", 0, 200, 0, 200, 50},          {"Line Width", 0, 40, 0, 100, 5},
    {"Line Width Random", 0, 100, 0, 100, 50},    {"Evolution", 0, 360, -32767, 32767, 0},
    {"Evolution Speed", -20, 20, -200, 200, 1},   {"Wave Amount", 0, 200, 0, 400, 100},
    {"Wave Size", 10, 300, 10, 300, 100},
};

double Mapped(const DoubleParam& p, double t) {
  // Rounding to a millionth absorbs the error of a t with no exact binary form. Pattern Size 400
  // is t = 380 / 980, and 20 + t x 980 may land a hair beside 400. Nothing is clamped here, so a
  // value outside the range still shows.
  return std::round((p.at_zero + t * (p.at_one - p.at_zero)) * 1e6) / 1e6;
}

TEST_F(Plugin, DefaultsAreTheEffectsAndReadBackUnchanged) {
  f0r_instance_t a = g_api.construct(96, 64);
  ASSERT_NE(a, nullptr);
  for (const DoubleParam& p : kDoubles)
    EXPECT_EQ(Mapped(p, GetDouble(a, IndexOf(p.name))), p.dephault) << p.name;
  f0r_param_color_t cell{};
  g_api.get(a, &cell, IndexOf("Cell Color"));
  // Channels are fractions of 255, so 39 / 255 comes back as 0x27.
  EXPECT_EQ(std::lround(cell.r * 255.0), 0x27);
  EXPECT_EQ(std::lround(cell.g * 255.0), 0xC9);
  EXPECT_EQ(std::lround(cell.b * 255.0), 0xC3);
  f0r_param_position_t position{};
  g_api.get(a, &position, IndexOf("Position"));
  EXPECT_EQ(position.x, 0.5);
  EXPECT_EQ(position.y, 0.5);
  EXPECT_EQ(GetText(a, IndexOf("Output")), "Full Pattern");

  // A host that reads every value and writes it back (as editors do with
  // their defaults) changes no pixel.
  const Frame before = Render(a, 96, 64, 1.5);
  for (int i = 0; i < ParamCount(); ++i) {
    f0r_param_info_t info{};
    g_api.param_info(&info, i);
    // The type is known only at run time. The address of a union is also the address of each
    // member, so one call serves all four kinds of parameter.
    union {
      double d;
      f0r_param_color_t c;
      f0r_param_position_t p;
      char* s;
    } value{}, again{};
    g_api.get(a, &value, i);
    // Strings are compared by content; a byte comparison would look at the pointers instead.
    if (info.type == F0R_PARAM_STRING) {
      const std::string text = value.s;  // the plugin's copy may change on set
      SetText(a, i, text.c_str());
      g_api.get(a, &again, i);
      EXPECT_EQ(text, again.s) << info.name;
    } else {
      g_api.set(a, &value, i);
      g_api.get(a, &again, i);
      // Bitwise, so even a change in the last place of a double is caught.
      EXPECT_EQ(std::memcmp(&value, &again, sizeof value), 0) << info.name;
    }
  }
  EXPECT_EQ(Render(a, 96, 64, 1.5), before);
  g_api.destruct(a);
}

TEST_F(Plugin, MalformedValuesAreClampedOrIgnored) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  f0r_instance_t a = g_api.construct(64, 48);
  ASSERT_NE(a, nullptr);

  struct DoubleCase {
    const char* name;
    double input;
    double value;  // afterwards
  };
  // The cases share one instance and run in order: NaN comes first and must leave the default 400.
  // Random Seed 0.0015 maps to 1.5 and rounds to the whole number 2; Line Width -0.5 maps to -20
  // and is held at 0.
  const DoubleCase doubles[] = {
      {"Pattern Size", nan, 400},         {"Pattern Size", inf, 5000},   {"Pattern Size", -inf, 10},
      {"Pattern Size", 1e300, 5000},      {"Random Seed", 0.0015, 2},    {"Random Seed", 1e300, 10000},
      {"Evolution", -1e300, -32767},      {"Line Width", -0.5, 0},       {"Evolution Speed", 1e-320, -20},
  };
  for (const DoubleCase& c : doubles) {
    const int index = IndexOf(c.name);
    for (const DoubleParam& p : kDoubles)
      if (std::string(p.name) == c.name) {
        SetDouble(a, index, c.input);
        EXPECT_EQ(Mapped(p, GetDouble(a, index)), c.value) << c.name << " after " << c.input;
      }
  }

  const int cell = IndexOf("Cell Color");
  struct ColorCase {
    f0r_param_color_t input, after;
  };
  const float finf = std::numeric_limits<float>::infinity(), fnan = std::nanf("");
  // One NaN channel rejects the whole colour, so the default stays although the other two channels
  // are valid. Otherwise each channel is clamped and rounded to a byte: 0.5 x 255 = 127.5 becomes
  // 128.
  const ColorCase colors[] = {
      {{fnan, 0, 0}, {39 / 255.0f, 201 / 255.0f, 195 / 255.0f}},
      {{finf, -finf, 2}, {1, 0, 1}},
      {{0.5f, -1, 1e30f}, {128 / 255.0f, 0, 1}},
  };
  for (const ColorCase& c : colors) {
    f0r_param_color_t input = c.input, got{};
    g_api.set(a, &input, cell);
    g_api.get(a, &got, cell);
    EXPECT_EQ(got.r, c.after.r);
    EXPECT_EQ(got.g, c.after.g);
    EXPECT_EQ(got.b, c.after.b);
  }

  const int position = IndexOf("Position");
  struct PositionCase {
    f0r_param_position_t input, after;
  };
  // A NaN in x discards the valid y as well. Infinite and huge coordinates are held at 10 or -10
  // frame sizes.
  const PositionCase positions[] = {
      {{nan, 0.1}, {0.5, 0.5}}, {{1e300, -inf}, {10, -10}}, {{0.3, 0.7}, {0.3, 0.7}}};
  for (const PositionCase& c : positions) {
    f0r_param_position_t input = c.input, got{};
    g_api.set(a, &input, position);
    g_api.get(a, &got, position);
    EXPECT_EQ(got.x, c.after.x);
    EXPECT_EQ(got.y, c.after.y);
  }

  const int output = IndexOf("Output");
  // Must outlive the table below, which stores a pointer to its characters.
  const std::string long_text(100000, 'x');
  struct TextCase {
    const char* input;
    const char* after;
  };
  // Order matters: the first entry selects Lines Only, and the rejected ones after it must leave
  // that in place. Case and surrounding spaces do not count. 0 and 4 name no output and 2.5 is not
  // whole, while 3 is accepted as Height Map.
  const TextCase texts[] = {
      {"  lines ONLY ", "Lines Only"}, {nullptr, "Lines Only"}, {"", "Lines Only"},
      {"0", "Lines Only"},             {"4", "Lines Only"},     {"2.5", "Lines Only"},
      {"-1", "Lines Only"},            {"\xff\xfe", "Lines Only"}, {long_text.c_str(), "Lines Only"},
      {"3", "Height Map"},             {"full pattern", "Full Pattern"},
  };
  for (const TextCase& c : texts) {
    SetText(a, output, c.input);
    EXPECT_EQ(GetText(a, output), c.after) << (c.input ? c.input : "(null)");
  }

  // Indices that name no parameter, null pointers and bad times do nothing
  // harmful.
  double sentinel = 0.25;
  // ParamCount() is the first index past the end. The same variable is used for set and get, so a
  // get that wrote anything else would change the 0.25.
  for (const int index : {-1, ParamCount(), INT_MAX, INT_MIN}) {
    g_api.set(a, &sentinel, index);
    g_api.get(a, &sentinel, index);
    EXPECT_EQ(sentinel, 0.25);
  }
  // These calls have no result to compare; the test passes them by getting through.
  g_api.set(a, nullptr, 0);
  g_api.get(a, nullptr, 0);
  g_api.set(nullptr, &sentinel, 0);
  g_api.get(nullptr, &sentinel, 0);
  g_api.update(nullptr, 0, nullptr, nullptr);
  g_api.update(a, 0, nullptr, nullptr);
  g_api.destruct(nullptr);
  g_api.param_info(nullptr, 0);
  g_api.plugin_info(nullptr);
  EXPECT_EQ(g_api.construct(0, 48), nullptr);
  EXPECT_EQ(g_api.construct(64, 0), nullptr);
  // Refused for its width of 1,048,576, although the frame would hold just 8,388,608 pixels.
  EXPECT_EQ(g_api.construct(1u << 20, 8), nullptr);
  // A NaN time must render the same frame as time 0.
  EXPECT_EQ(Render(a, 64, 48, nan), Render(a, 64, 48, 0));
  for (const double t : {inf, -inf, 1e300, -1e300}) {
    const Frame frame = Render(a, 64, 48, t);
    EXPECT_NE(frame[0], 0xDEADBEEFu) << "time " << t;  // every pixel written
  }
  g_api.destruct(a);
}

TEST_F(Plugin, InstancesOnManyThreadsRenderAsOneAlone) {
  struct Job {
    unsigned width, height;
    const char* output;
    double pattern;  // "Pattern Size"
  };
  // Sizes, outputs and pattern sizes are mixed, so state leaking between instances would change
  // pixels.
  const Job jobs[] = {{64, 48, "Full Pattern", 0.1}, {96, 64, "Lines Only", 0.2},
                      {128, 72, "Height Map", 0.15}, {80, 80, "Lines Only", 0.05}};
  const double times[] = {0.0, 0.5, 2.25};
  auto render_job = [&](const Job& job) {
    std::vector<Frame> frames;
    f0r_instance_t instance = g_api.construct(job.width, job.height);
    // An empty list stands for a failed construct; the size check at the end reports it.
    if (!instance) return frames;
    SetText(instance, IndexOf("Output"), job.output);
    SetDouble(instance, IndexOf("Pattern Size"), job.pattern);
    for (const double t : times) frames.push_back(Render(instance, job.width, job.height, t));
    g_api.destruct(instance);
    return frames;
  };
  std::vector<std::vector<Frame>> alone;
  // The reference frames are finished before any thread starts.
  for (const Job& job : jobs) alone.push_back(render_job(job));

  constexpr int kRounds = 3;
  // The outer vector gets its full size up front, so each thread appends only to its own element
  // and needs no lock.
  std::vector<std::vector<std::vector<Frame>>> side_by_side(std::size(jobs));
  std::vector<std::thread> threads;
  // k is captured by value because the loop moves on while the thread starts; the rest is captured
  // by reference and stays alive until the joins.
  for (size_t k = 0; k < std::size(jobs); ++k)
    threads.emplace_back([&, k] {
      // Repeating the job makes instances come and go while other threads are still rendering.
      for (int r = 0; r < kRounds; ++r) side_by_side[k].push_back(render_job(jobs[k]));
    });
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < std::size(jobs); ++k) {
    // Without this check, failed constructs on both sides would give empty lists that compare
    // equal.
    ASSERT_EQ(alone[k].size(), std::size(times)) << "job " << k;
    for (int r = 0; r < kRounds; ++r) EXPECT_EQ(side_by_side[k][static_cast<size_t>(r)], alone[k]) << "job " << k;
  }
}

}  // namespace
