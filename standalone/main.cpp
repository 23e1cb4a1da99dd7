// nerilune: renders the Nerilune caustics effect without After Effects, by
// loading the effect module into the standalone host.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <string>

#include "standalone/about_command.h"
#include "standalone/command_options.h"
#include "standalone/params_command.h"
#include "standalone/render_command.h"

namespace {

// A raw string, so the quotes and line breaks in the examples need no escapes. The statuses named
// here have to agree with what main and the commands return, since scripts will rely on this text.
constexpr const char* kOverview = R"(Examples:
  nerilune render -o caustics.png
  nerilune render -o caustics_####.png --frames 0-119 --fps 24
  nerilune render -o loop_####.png --loop 48 --size 960x540
  nerilune params
  nerilune params --values > look.txt
  nerilune about

Run "nerilune render --help" for sequences, loops, keyframes, resolution,
regions and file formats.

Exit status: 0 done, 1 the render or a write failed, 2 bad options or values,
130 interrupted by Ctrl-C.)";

// The loop formulas can be checked with numbers: at speed 2 and N = 48 a turn takes 10 / 2 = 5
// seconds, frame k lies at k x 10 / 96 seconds and the frame rate is 2 x 48 / 10 = 9.6. Frame 24
// is then at 2.5 seconds, where the angle has moved 2 x 36 x 2.5 = 180 degrees, half a turn.
constexpr const char* kRenderHelp = R"(Examples:
  nerilune render -o caustics.png
  nerilune render -o still.exr --depth 32 --size 3840x2160 --time 2.5
  nerilune render -o lines.png --set "Output=Lines Only" --set "Line Color=#FFD080"
  nerilune render -o seq/caustics_####.png --frames 0-119 --fps 24
  nerilune render -o loop_%04d.png --loop 48 --size 960x540 --set "Evolution Speed=2"
  nerilune render -o grow_###.png --frames 0-59 --key "Pattern Size=200@0" --key "Pattern Size=600@2"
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
where the frame number goes with #### (one # per digit) or %04d. Frames are
independent and deterministic, so a range can be split across machines.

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

Files, by extension: .png holds 8 bits per channel from an 8-bit render and
16 bits from 16 and 32-bit renders, with straight (not premultiplied) alpha,
as the effect writes its pixels. .exr holds 32-bit floats; following the
OpenEXR convention, R, G and B are stored premultiplied by alpha (multiplied
by A) and A as it is. Only "Output" "Lines Only" has transparent pixels. A
file is written under a temporary name and renamed when complete, so an
existing file is only ever replaced by a complete new one.

Progress: sequences show a progress bar (frames done, frames per second,
time left) when standard error is a terminal, and none with --quiet.

Exit status: 0 done; 1 the render or a write failed; 2 a bad option or value
(the message names it and its valid range); 130 interrupted by Ctrl-C: the
render stops at the effect's next check, files already finished stay,
nothing partial is left; a second Ctrl-C ends the command at once.)";

// Percent is what lets a saved position fit another size: 50%,50% is 960,540 in a 1920x1080 layer
// and 480,270 in a 960x540 one.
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

}  // namespace

// Binds the options of three subcommands to local variables, parses the command line into them and
// passes the result to one command, whose return value becomes the exit status. Wrong usage ends
// with kExitUsage before a command starts; an exception that leaves a command ends with
// kExitFailure.
int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file-size limit should surface as a failed write, not end the process
  // before the temporary file is cleaned up.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // CLI11 keeps references to these variables and writes to them during app.parse, so they have to
  // stay alive until parsing is over. An option that is not given leaves its variable as it was
  // initialised, which is how the defaults get through.
  standalone::RenderOptions r;
  standalone::ParamsOptions p;
  std::string about_module;

  CLI::App app{"Renders the Nerilune caustics effect to PNG or EXR files.", "nerilune"};
  app.footer(kOverview);
  // Exactly one subcommand has to be given, otherwise parsing throws. The choice of command at the
  // end of main relies on this.
  app.require_subcommand(1);

  CLI::App* render = app.add_subcommand("render", "Render a frame or a sequence to .png or .exr files");
  render->add_option("-o,--output", r.output,
                     "Output file, .png or .exr; #### or %04d marks the frame number (default caustics.png)");
  render->add_option("--size", r.size, "Layer size WxH in full-resolution pixels (default 1920x1080)");
  render->add_option("--resolution", r.resolution, "full, half, third or quarter (default full)");
  render->add_option("--pixel-aspect", r.pixel_aspect, "Pixel aspect ratio N/D (default 1/1)");
  render->add_option("--region", r.region, "Render only X,Y,W,H of the output (pixels at the render scale)");
  render->add_option("--depth", r.depth, "Bits per channel the effect renders in: 8, 16 or 32 (float) (default 8)");
  render->add_option("--time", r.time, "Time of a single frame in seconds (default 0)");
  render->add_option("--frames", r.frames, "Render frames A-B (or one frame A)");
  render->add_option("--fps", r.fps, "Frames per second for --frames (default 30)");
  render->add_option("--loop", r.loop, "Render N frames over one turn of the evolution (a seamless loop)");
  // An option bound to a list would otherwise go on taking the words after it as more values. With
  // extra arguments off, one --set takes one word, so two settings need two --set options, and a
  // stray word after a setting is reported as an error instead of being stored as a setting.
  render->add_option("--set", r.settings, "Set a parameter: \"NAME=VALUE\" (repeatable)")->allow_extra_args(false);
  // The same one-word rule holds for keys. Parameter names can contain spaces, so the shell has to
  // pass the whole text as one word: without quotes, Pattern Size=200@0 would arrive as "Pattern"
  // and "Size=200@0", and the second word would be refused.
  render->add_option("--key", r.keys, "Keyframe a parameter: \"NAME=VALUE@SECONDS\" (repeatable)")
      ->allow_extra_args(false);
  render->add_option("--params", r.params_file, "Read NAME=VALUE lines from FILE");
  render->add_option("--threads", r.threads, "Worker threads (default: one per processor)");
  render->add_flag("-q,--quiet", r.quiet, "No progress bar and no summary");
  // An empty r.module makes RunRenderCommand call DefaultModulePath, so the default is looked up
  // at run time and no path is fixed here.
  render->add_option("--module", r.module, "Effect module to load (default: the one built with the command)");
  // A footer set on a subcommand belongs to that subcommand's own help, so this long text stays
  // out of "nerilune --help".
  render->footer(kRenderHelp);

  // These options write to p, not r. Options with the same name under render and params are
  // separate objects, so a change to one has to be repeated in the other if both should accept it.
  CLI::App* params = app.add_subcommand("params", "List the parameters, or print their values as NAME=VALUE");
  params->add_flag("--values", p.values, "Print the current values as NAME=VALUE lines (a --params file)");
  params->add_option("--params", p.params_file, "Read NAME=VALUE lines from FILE first");
  params->add_option("--set", p.settings, "Set a parameter: \"NAME=VALUE\" (repeatable)")->allow_extra_args(false);
  params->add_option("--key", p.keys, "Keyframe a parameter: \"NAME=VALUE@SECONDS\" (repeatable)")
      ->allow_extra_args(false);
  // The size matters even though nothing is rendered: a position given in pixels needs it to
  // become a percentage. 960 is 50% of a width of 1920 but 25% of 3840.
  params->add_option("--size", p.size, "Layer size WxH for positions given in pixels (default 1920x1080)");
  params->add_option("--module", p.module, "Effect module to load (default: the one built with the command)");
  params->footer(kParamsHelp);

  CLI::App* about = app.add_subcommand("about", "Print the effect's About text");
  about->add_option("--module", about_module, "Effect module to load (default: the one built with the command)");
  about->footer(kAboutHelp);

  // CLI11 would only say that a command is missing; name the word it got.
  if (argc > 1 && argv[1][0] != '-') {
    // Just the first word is looked at, and not when it starts with a dash, so "nerilune --help"
    // still reaches the parser. "nerilune rendr -o a.png" stops here with kExitUsage.
    const std::string command = argv[1];
    // This list repeats the names given to add_subcommand. A new subcommand has to be added here
    // and in the message too, or it is refused before the parser sees it.
    if (command != "render" && command != "params" && command != "about") {
      std::cerr << "nerilune: unknown command \"" << command << "\"; the commands are render, params and about\n"
                << "Run \"nerilune --help\" for the options.\n";
      return standalone::kExitUsage;
    }
  }

  // The order of the handlers matters. CLI11 reports a help request by throwing, and both help
  // types derive from ParseError, so with the general handler first, asking for help would print
  // an error and return kExitUsage.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // For a help request app.exit prints the help text, that of the chosen subcommand if there is
    // one, and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11 has different exit codes for its kinds of error. They are not passed on, so a caller
    // sees one status for a bad command line.
    std::cerr << "nerilune: " << e.what() << "\nRun \"nerilune --help\" for the options.\n";
    return standalone::kExitUsage;
  }

  try {
    // One subcommand is known to have been parsed, so two tests are enough and what remains is
    // about.
    if (render->parsed()) return standalone::RunRenderCommand(r);
    if (params->parsed()) return standalone::RunParamsCommand(p);
    return standalone::RunAboutCommand(about_module);
  } catch (const std::exception& e) {
    // Catching here turns an exception such as std::bad_alloc into a message and a status.
    // Uncaught, it would end the process through std::terminate, where local objects may not be
    // destroyed.
    std::cerr << "nerilune: " << e.what() << '\n';
    return standalone::kExitFailure;
  }
}
