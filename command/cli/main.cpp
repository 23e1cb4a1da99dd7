// nerilune: renders the Nerilune caustics effect without After Effects, by
// loading the effect module into the emulated host.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "command/cli/about_command.h"
#include "command/cli/command_options.h"
#include "command/cli/option_suggestion.h"
#include "command/cli/params_command.h"
#include "command/cli/parsed_option.h"
#include "command/cli/render_cli.h"
#include "command/cli/render_command.h"
#include "command/cli/version_command.h"

namespace {

// Printed as the footer of "nerilune --help". The exit statuses repeat the kExit constants in
// command_options.h and have to change with them.
constexpr const char* kOverview = R"(Examples:
  nerilune render -o caustics.png
  nerilune render -o frames/caustics_####.png --frames 0-119 --fps 24 --size 960x540
  nerilune render -o loop/loop_####.png --loop 48 --size 960x540
  nerilune params
  nerilune params --values > look.txt
  nerilune about

Run "nerilune render --help" for sequences, loops, keyframes, resolution,
regions and file formats.

Exit status: 0 done, 1 the render or a write failed, 2 bad options or values,
130 interrupted by Ctrl-C.)";

// A raw string prints just as it stands, line breaks included, and ends at the first closing
// parenthesis followed directly by a double quote, so the text must not contain that pair.
// Defaults and formulas are repeated from the code: 30 frames per second is RenderPlan's fps, and
// the loop rule is DeriveLoop's. In the --loop 48 example at "Evolution Speed" 2, one turn takes
// 10 / 2 = 5 s, the frame rate is 2 x 48 / 10 = 9.6 and frame 24 lies at 2.5 s.
constexpr const char* kRenderHelp = R"(Examples:
  nerilune render -o caustics.png
  nerilune render -o still.exr --depth 32 --size 3840x2160 --time 2.5
  nerilune render -o lines.png --set "Output=Lines Only" --set "Line Color=#FFD080"
  nerilune render -o seq/caustics_####.png --frames 0-119 --fps 24 --size 960x540
  nerilune render -o seq/caustics_####.png --frames 0-119 --fps 24 --size 960x540 --skip-existing
  nerilune render -o fast/loop_%04d.png --loop 48 --size 960x540 --set "Evolution Speed=2"
  nerilune render -o grow/grow_###.png --frames 0-60 --size 960x540 --key "Pattern Size=200@0" --key "Pattern Size=600@2"
  nerilune render -o preview.png --resolution half
  nerilune render -o part.exr --depth 32 --size 7680x4320 --region 0,0,3840,2160
  nerilune render -o look.png --params look.txt --set "Random Seed=7"

Parameters: --set "NAME=VALUE" with NAME as "nerilune params" lists it (any
case) and VALUE a number for sliders, degrees for angles, x,y in
full-resolution layer pixels or x%,y% of the layer for "Position", #RRGGBB or
r,g,b for colours, an item name or number for "Output".

Parameter files: --params FILE reads one NAME=VALUE per line (the --set
syntax) or NAME=VALUE@SECONDS for a keyframe; blank lines and lines starting
with # are skipped. "nerilune params --values" prints the current values in
this form. --set and --key apply after the file.

Sequences: --frames A-B renders frames A to B, frame n at n / fps seconds
(--fps, default 30; 24, 29.97 or 30000/1001 are all fine). The name marks
where the frame number goes with #### (one # per digit) or %04d; \# is a
# that belongs to the name and %% a %. Missing folders are created. Frames
are independent and deterministic, so a range can be split across machines,
and --skip-existing resumes an interrupted sequence.

Loops: --loop N renders frames 0 to N-1 over exactly one turn of the
evolution, so that frame N would be frame 0 again. The evolution angle is
"Evolution Speed" x 36 x t + "Evolution" degrees: the speed counts 36
degrees per second, so one turn of 360 degrees takes 10 / |speed| seconds
and frame k lies at k x 10 / (|speed| x N) seconds (the frame rate is
|speed| x N / 10). With two or more keys on "Evolution" the loop spans its
first to its last key instead, and the angle must turn a whole number of
times across them. "Evolution Speed" 0 with no keys on "Evolution" cannot
loop and is refused. --frames picks some frames of the loop (--frames 48
renders the frame one past the end, equal to frame 0).

Keyframes: --key "NAME=VALUE@SECONDS", repeatable. Numbers, angles, points
and colours change linearly between keys, "Output" holds each key's item
until the next; before the first key and after the last the value stays.
The effect sees the keys through PF_GetKeyframeCount.

When the effect reports frames that do not change over time ("Evolution
Speed" 0) and nothing is keyframed, a sequence is rendered once and the same
pixels are written to every file.

Resolution and geometry: --resolution half, third or quarter renders at 1/2,
1/3 or 1/4 scale (the files are that much smaller, the pattern the same).
--pixel-aspect N/D renders for non-square pixels (10/11, 2/1 ...).
--region X,Y,W,H asks the effect for just that rectangle of the output, in
pixels at the render scale; the file holds only the region, and its pixels
are those of the whole frame at the same place.

Files, by extension (or --format): .png, .tif/.tiff, .dpx hold 8 bits per
channel from an 8-bit render and 16 bits from 16 and 32-bit renders (TIFF:
float from a 32-bit render); .jpg/.jpeg (no alpha) and .webp hold 8 bits.
They keep the effect's sRGB values with straight (not premultiplied) alpha;
PNG and JPEG are tagged sRGB, TIFF, WebP and DPX carry no colour tag (their
readers take RGB as sRGB). .exr renders in 32-bit float unless --depth says
otherwise and holds floats (--half: half floats), R, G and B
premultiplied by alpha as OpenEXR files carry them, in linear light with
Rec. 709 primaries (the sRGB curve undone); --exr-colors as-rendered keeps the
effect's values as a host without colour management sees them, marked
sRGB-encoded (oiio:ColorSpace "sRGB"). Only "Output" "Lines Only" has
transparent pixels. --compression: PNG zlib level 0-9 (default 1: the
fastest of the small ones), EXR none, rle, zips, zip (default), piz, pxr24,
b44, b44a, dwaa or dwab, TIFF none, lzw or zip, JPEG quality 1-100.
Files record the software, the pixel aspect, a region's place in the whole
frame (OpenEXR's data window) and the parameter values: "nerilune render
--params FILE.png" (.exr, .tif, .jpg) renders with the same settings again.
A file is written under a temporary name and renamed when complete, so an
existing file is only ever replaced by a complete new one. While one frame
is written the next one renders.

Pipes: -o - writes the pictures one after the other to standard output (PNG
unless --format says otherwise), e.g. into H.264 that every player takes
(yuv420p has no alpha: "Lines Only" needs --background, or lines show on
their own colour everywhere):
  nerilune render --loop 48 -o - | ffmpeg -f image2pipe -i - -pix_fmt yuv420p loop.mp4

Without alpha: JPEG, and any format with --background COLOR, holds the
picture laid over a colour (black by default for JPEG).

Progress: sequences show a progress bar (frames done, frames per second,
time left) when standard error is a terminal, and none with --quiet.

Exit status: 0 done; 1 the render or a write failed; 2 a bad option or value
(the message names it and its valid range); 130 interrupted by Ctrl-C (143
SIGTERM, 129 SIGHUP): the render stops at the effect's next check, files
already finished stay, nothing partial is left; a second Ctrl-C ends the
command at once. A read-only file is never replaced.)";

// The output described here is also input: --values prints the syntax that --params takes in both
// render and params, so a change to one has to reach the others.
constexpr const char* kParamsHelp = R"(Examples:
  nerilune params
  nerilune params --values > look.txt
  nerilune params --values --params look.txt --set "Random Seed=7" > look2.txt
  nerilune params --values --key "Pattern Size=200@0" --key "Pattern Size=600@2"

Without --values: every parameter with its index, id, type, valid range,
slider range and default. With --values: the current values, one NAME=VALUE
line each (NAME=VALUE@SECONDS for each key of a keyframed parameter), the
syntax "nerilune render --params FILE" reads back to the same values.
Positions are written in percent of the layer, so a file fits any --size.)";

constexpr const char* kAboutHelp = R"(Example:
  nerilune about

Prints the effect's About text, one line each.)";

// The options a command word takes, without their dashes.
std::vector<std::string> LongNames(const CLI::App& command) {
  std::vector<std::string> names;
  // An option may have several long names and each goes in, --help included, so every long
  // spelling counts as known. The list covers the command's own options, not those of the app
  // above it.
  for (const CLI::Option* option : command.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back(name);
  return names;
}

// An unknown option is most often a typo: name it and the option meant.
// Empty when every option word was known (the error is something else).
std::string UnknownOptionMessage(const CLI::App& app, int argc, char** argv) {
  // Until a command word is found, names are looked up among the options of the app itself, such
  // as --version.
  const CLI::App* command = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Words after a bare -- are positional, so they cannot be misspelt options.
    if (word == "--") break;
    if (i == 1 && word[0] != '-') {
      // get_subcommand throws for a name it does not have. Run has already turned away unknown
      // first words, so the lookup succeeds here.
      command = app.get_subcommand(word);
      continue;
    }
    // Short options and plain values are passed over; a word needs two dashes and at least one
    // more character to be checked.
    if (word.rfind("--", 0) != 0 || word.size() < 3) continue;
    // The name stops before an equals sign: in --size=960x540 the sign is at index 6, so 6 - 2 = 4
    // characters are taken, giving "size".
    const std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
    const std::vector<std::string> names = LongNames(*command);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    std::string message = "unknown option --" + name;
    if (command != &app) message += " for \"" + command->get_name() + "\"";
    // An empty answer means there is no name to suggest, and the message then gives just the
    // unknown option.
    const std::string closest = nerilune_command::ClosestOptionName(name, names);
    if (!closest.empty()) message += "; did you mean --" + closest + "?";
    return message;
  }
  return "";
}

// Output that did not reach its file (a full disk, a closed pipe) is a
// failed run, not a silent success: `params --values > look.txt` on a full
// disk must not exit 0 with an empty file.
int FinishStandardOutput(int status) {
  // The C++ stream is flushed first because its text may pass through stdout's buffer, which
  // fflush then empties.
  std::cout.flush();
  const bool stream_failed = std::cout.fail();
  // Saved at once, since the calls below may overwrite errno; it is then cleared so that a later
  // value belongs to fflush or fclose.
  const int after_stream = errno;
  errno = 0;
  // ferror also catches an earlier write that failed, which an fflush with nothing left to write
  // would not report.
  const bool flush_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  const int after_flush = errno;
  // Some file systems report a failed write only when the file is closed. Nothing may write to
  // stdout after this.
  const bool close_failed = std::fclose(stdout) != 0;
  if (!stream_failed && !flush_failed && !close_failed) return status;
  // The reason from fflush comes first, then the one fclose left in errno, then the C++ stream's;
  // if all are 0 the message says just "write error".
  const int reason = after_flush ? after_flush : errno ? errno : after_stream;
  std::cerr << "nerilune: cannot write standard output: " << (reason ? std::strerror(reason) : "write error")
            << '\n';
  // A run that had already failed keeps its own status: 2 or 130 stays as it is, and 0 becomes 1.
  return status == nerilune_command::kExitOk ? nerilune_command::kExitFailure : status;
}

int Run(int argc, char** argv);

}  // namespace

// Run returns its status instead of calling exit, so help text, listings and pictures on standard
// output all go through the final check.
int main(int argc, char** argv) { return FinishStandardOutput(Run(argc, argv)); }

namespace {

// Declares the options, checks the command word, parses, reports unreadable values and then hands
// over to one command, whose exit status it returns. Each stage relies on the one before it, and a
// usage error ends the run before a command starts.
int Run(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file-size limit should surface as a failed write, not end the process
  // before the temporary file is cleaned up.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // CLI11 writes parsed values into these variables through references, so they are declared
  // before the app and have to outlive the parse. An option that is left out keeps the initial
  // value from its struct.
  nerilune_command::RenderOptions r;
  nerilune_command::ParamsOptions p;
  std::string about_module;
  nerilune_command::RefusedWord refused;  // the first option word that could not be read

  CLI::App app{"Renders the Nerilune caustics effect to image files (PNG, EXR, TIFF, JPEG, WebP, DPX).", "nerilune"};
  app.footer(kOverview);
  // Having no command is allowed so that "nerilune --version" parses; a bare "nerilune" gets its
  // message at the end of this function. More than one command is a parse error.
  app.require_subcommand(0, 1);
  bool version = false;
  // The flag only sets the variable; printing waits until the parse is done.
  app.add_flag("--version", version, "Print the command's and the effect's versions and how it was built");

  CLI::App* render = app.add_subcommand("render", "Render a frame or a sequence to image files");
  nerilune_command::AddRenderOptions(render, &r, &refused);
  render->footer(kRenderHelp);

  CLI::App* params = app.add_subcommand("params", "List the parameters, or print their values as NAME=VALUE");
  params->add_flag("--values", p.values, "Print the current values as NAME=VALUE lines (a --params file)");
  params->add_option("--params", p.params_file, "Read NAME=VALUE lines from FILE first (- for standard input)")
      ->type_name("FILE");
  // An option bound to a list would otherwise go on taking the words after its first value. With
  // extra arguments off each --set takes one word, so a setting with spaces needs quotes in the
  // shell.
  params->add_option("--set", p.settings, "Set a parameter (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  params->add_option("--key", p.keys, "Keyframe a parameter (repeatable)")
      ->type_name("NAME=VALUE@SECONDS")
      ->allow_extra_args(false);
  // ParseSize is to fill p.size, and refused notes a word that could not be read; that note is
  // looked at once the parse is over.
  nerilune_command::AddReadOption(params, "--size", "Layer size for positions given in pixels (default 1920x1080)", &refused,
                            nerilune_command::Into(&p.size, nerilune_command::ParseSize))
      ->type_name("WxH");
  params->add_option("--module", p.module, "Effect module to load (default: the one built with the command)")
      ->type_name("FILE");
  params->footer(kParamsHelp);

  CLI::App* about = app.add_subcommand("about", "Print the effect's About text");
  about->add_option("--module", about_module, "Effect module to load (default: the one built with the command)")
      ->type_name("FILE");
  about->footer(kAboutHelp);

  // CLI11 would only say that a command is missing; name the word it got.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string command = argv[1];
    // A new command needs its name here as well as its add_subcommand, or it is turned away before
    // the parse. An empty first word ends here too, as it matches none of the names.
    if (command != "render" && command != "params" && command != "about") {
      std::cerr << "nerilune: unknown command \"" << command << "\"; the commands are render, params and about\n"
                << "Run \"nerilune --help\" for the options.\n";
      return nerilune_command::kExitUsage;
    }
  }

  try {
    // CLI11 throws to ask for help as well as to report errors. The two help types derive from
    // ParseError, so their handlers have to come before its own; exit() prints the help and
    // returns 0.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11's own text is used when no unknown long option turns up, for example when an option
    // lacks its value.
    const std::string unknown = UnknownOptionMessage(app, argc, argv);
    std::cerr << "nerilune: " << (unknown.empty() ? std::string(e.what()) : unknown)
              << "\nRun \"nerilune --help\" for the options.\n";
    return nerilune_command::kExitUsage;
  }
  // Reached only when the words fit the declared options, so a misspelt option is reported ahead
  // of an unreadable value.
  if (refused.any()) {
    std::cerr << "nerilune: " << refused.message() << '\n';
    return nerilune_command::kExitUsage;
  }

  try {
    // A command wins over --version, which is looked at only when none was given.
    if (render->parsed()) return nerilune_command::RunRenderCommand(r);
    if (params->parsed()) return nerilune_command::RunParamsCommand(p);
    if (about->parsed()) return nerilune_command::RunAboutCommand(about_module);
    if (version) return nerilune_command::RunVersionCommand("");
    std::cerr << "nerilune: a command is required: render, params or about\n"
                 "Run \"nerilune --help\" for the options.\n";
    return nerilune_command::kExitUsage;
  } catch (const std::exception& e) {
    // A standard exception from a command becomes a message and status 1; uncaught, it would end
    // the process without the final check of standard output.
    std::cerr << "nerilune: " << e.what() << '\n';
    return nerilune_command::kExitFailure;
  }
}

}  // namespace
