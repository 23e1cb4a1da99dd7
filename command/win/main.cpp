// nerilune.exe: the emulated host's Windows build, a small command the
// Wine tests drive. The same source also builds on Linux
// (nerilune-crosscheck), so both platforms render through one host and
// write the same raw frame dumps.
//
//   info    [--module M] [--pipl-out F]    registration, set-up and the
//                                           property list the host read
//   render  [--module M] --depth 8|16|32 [--size WxH] [--time S]
//           [--threads N] --out F          a frame of the default parameters
//   compare A B                             the largest difference of two dumps
//   about   [--module M] [--render-engine] [--no-window]
//           [--close escape|button|caption] [--screenshot F.bmp] [--click-more]
//                                           (Windows) the About box through
//                                           PF_Cmd_DO_DIALOG, checked and closed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "emulated_host/host.h"
#include "emulated_host/layer_image.h"
#include "emulated_host/module_loader.h"
#include "command/win/about_probe.h"
#include "command/win/frame_dump.h"

namespace {

using emulated_host::Host;

// --name value pairs and lone flags after the command word.
struct Arguments {
  // Words without a leading "--", in the order given; compare takes its two files from here.
  std::vector<std::string> positional;
  // Keys keep their dashes, as in "--depth". A repeated option overwrites the earlier one, so the
  // last wins.
  std::map<std::string, std::string> options;
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // The fallback stands in only for an option that was not given; one present without a value
  // returns an empty string.
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Splits the words from index first on into options and positionals. With "render --depth 16 --out
// f", first is 2 and the result is --depth = "16" and --out = "f", with no positionals.
Arguments ParseArguments(int argc, char** argv, int first) {
  // A new option that takes no value must be listed here, or it will swallow the word after it.
  static const char* const kFlags[] = {"--render-engine", "--no-window", "--click-more"};
  Arguments a;
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; a "--" further inside a word does not make it an option.
    if (word.rfind("--", 0) != 0) {
      a.positional.push_back(word);
      continue;
    }
    bool is_flag = false;
    for (const char* f : kFlags) is_flag = is_flag || word == f;
    // An option at the end of the line has no word left to take, so it is stored empty like a
    // flag, and argv is not read past its end.
    if (is_flag || i + 1 >= argc) {
      a.options[word] = "";
    } else {
      // The increment consumes the value, so the loop does not see it again as a positional. The
      // value is taken whatever it looks like, which lets negative numbers through.
      a.options[word] = argv[++i];
    }
  }
  return a;
}

std::string ModulePath(const Arguments& a) { return a.Get("--module", emulated_host::DefaultModulePath()); }

// Reports a failed open on stderr, which keeps stdout for results; callers only have to return 1.
bool OpenHost(Host* host, const Arguments& a) {
  std::string error;
  if (!host->Open(ModulePath(a), &error)) {
    std::fprintf(stderr, "nerilune: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Opens the module, then prints what the host recorded while doing so, one "key: value" line each.
// No frame is rendered.
int Info(const Arguments& a) {
  Host host;
  if (!OpenHost(&host, a)) return 1;
  const emulated_host::RegistrationRecord& r = host.registration();
  std::printf("registration calls: %d\n", r.calls);
  std::printf("name: %s\n", r.name.c_str());
  std::printf("match name: %s\n", r.match_name.c_str());
  std::printf("category: %s\n", r.category.c_str());
  std::printf("entry point: %s\n", r.entry_point.c_str());
  std::printf("kind: 0x%08X\n", static_cast<unsigned>(r.kind));
  std::printf("api version: %d.%d\n", static_cast<int>(r.api_version_major),
              static_cast<int>(r.api_version_minor));
  std::printf("reserved info: %d\n", static_cast<int>(r.reserved_info));
  std::printf("support url: %s\n", r.support_url.c_str());
  std::printf("my_version: 0x%08X\n", static_cast<unsigned>(host.global_setup().my_version));
  std::printf("out_flags: 0x%08X\n", static_cast<unsigned>(host.global_setup().out_flags));
  std::printf("out_flags2: 0x%08X\n", static_cast<unsigned>(host.global_setup().out_flags2));
  std::printf("num_params: %d\n", static_cast<int>(host.params_setup().num_params));
  std::printf("options button: %s\n", host.params_setup().options_button_name.c_str());
  std::printf("property list bytes: %zu\n", host.property_list().size());
  if (a.Has("--pipl-out")) {
    const std::string path = a.Get("--pipl-out");
    // Binary mode matters on Windows, where text mode would expand each 0x0A byte of the list to
    // two bytes.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::vector<uint8_t>& bytes = host.property_list();
    // The order counts: a null file stops the chain before fwrite, and fclose comes last because
    // buffered bytes may fail to reach the disk only then.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "nerilune: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // An empty property list fails the command even though everything above was printed.
  return host.property_list().empty() ? 1 : 0;
}

// Renders one frame and dumps it as a layer image. Returns 2 for a command line it cannot use and
// 1 when opening, rendering or writing fails, so a script can tell the two apart.
int Render(const Arguments& a) {
  emulated_host::FrameSpec frame;
  frame.depth = std::atoi(a.Get("--depth", "8").c_str());
  const std::string size = a.Get("--size", "1920x1080");
  int w = 0, h = 0;
  // Both numbers must be read and be positive: "640x360" gives 2 matches, "640" gives only 1 and
  // is refused, as is "0x360".
  if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
    std::fprintf(stderr, "nerilune: bad --size %s\n", size.c_str());
    return 2;
  }
  frame.width = w;
  frame.height = h;
  frame.SetSeconds(std::atof(a.Get("--time", "0").c_str()));
  // Tested before the host opens, so a forgotten --out does not cost a whole render.
  if (!a.Has("--out")) {
    std::fprintf(stderr, "nerilune: render needs --out\n");
    return 2;
  }
  Host host;
  if (a.Has("--threads")) host.SetThreadCount(std::atoi(a.Get("--threads").c_str()));
  if (!OpenHost(&host, a)) return 1;
  emulated_host::OutputWorld world;
  emulated_host::FrameResult result;
  const PF_Err err = host.RenderFrame(frame, &world, &result);
  if (err != PF_Err_NONE) {
    std::fprintf(stderr, "nerilune: render failed with %d\n", static_cast<int>(err));
    return 1;
  }
  emulated_host::OutputWorld layer;
  // What gets dumped is this composed layer at the frame's scaled size, not the world the effect
  // returned, so the width and height in the dump's header are the layer's.
  if (!emulated_host::ComposeLayerImage(world, frame.ScaledWidth(), frame.ScaledHeight(), &layer)) {
    std::fprintf(stderr, "nerilune: out of memory\n");
    return 1;
  }
  std::string error;
  if (!nerilune_command::WriteFrameDump(layer, a.Get("--out"), &error)) {
    std::fprintf(stderr, "nerilune: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// The exit status tells only whether the two dumps could be compared: differing pixels still
// return 0, and the caller has to read the printed line to judge them.
int Compare(const Arguments& a) {
  if (a.positional.size() != 2) {
    std::fprintf(stderr, "usage: compare A B\n");
    return 2;
  }
  nerilune_command::FrameDump x, y;
  std::string error;
  // The second file is read only if the first succeeded, so error always describes the file that
  // failed.
  if (!nerilune_command::ReadFrameDump(a.positional[0], &x, &error) ||
      !nerilune_command::ReadFrameDump(a.positional[1], &y, &error)) {
    std::fprintf(stderr, "nerilune: %s\n", error.c_str());
    return 1;
  }
  const nerilune_command::FrameDifference d = nerilune_command::CompareFrames(x, y);
  if (!d.comparable) {
    std::printf("not comparable: %dx%d/%d against %dx%d/%d\n", x.width, x.height, x.depth, y.width,
                y.height, y.depth);
    return 1;
  }
  // Nine significant digits are enough to tell any two 32-bit float values apart, so small
  // differences at depth 32 are not rounded away.
  std::printf("depth %d: largest difference %.9g, %llu of %llu values differ\n", x.depth, d.largest,
              static_cast<unsigned long long>(d.differing_values),
              static_cast<unsigned long long>(d.values));
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: nerilune info|render|compare|about [options]  (see command/win/main.cpp)\n");
  return 2;
}

}  // namespace

// Options start at index 2, after the command word. The return value of the chosen command becomes
// the exit status, and an unknown word ends in the usage text with 2.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const Arguments a = ParseArguments(argc, argv, 2);
  if (command == "info") return Info(a);
  if (command == "render") return Render(a);
  if (command == "compare") return Compare(a);
  if (command == "about") {
    // Without --close the dialog is closed by "escape"; without --screenshot the path is empty.
    return nerilune_command::RunAboutProbe(ModulePath(a), a.Has("--render-engine"), a.Has("--no-window"),
                                     a.Get("--close", "escape"), a.Get("--screenshot"),
                                     a.Has("--click-more"));
  }
  return Usage();
}
