/*
 * Turns the options into picture files, or pictures on standard output, and an exit status.
 * RunRenderCommand is the main path: it makes the plan, opens the module, applies the parameter
 * values, builds the sequence job, adds the tile plan, checks the destination, renders with a
 * progress callback and prints a summary or a failure. The order is binding, because the job is
 * computed from parameters the module declares and the tile plan then edits that job. Helpers that
 * can refuse fill in a message and return false, and RunRenderCommand chooses the status.
 */
#include "command/cli/render_command.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "effect/platform/win_services.h"
#include "emulated_host/host.h"
#include "command/cli/interrupt.h"
#include "command/cli/loop_timing.h"
#include "emulated_host/module_loader.h"
#include "command/params/param_file.h"
#include "emulated_host/param_text.h"
#include "command/cli/progress_bar.h"
#include "command/output/file_commit.h"
#include "command/output/output_target.h"
#include "command/output/sequence_render.h"

#ifndef NERILUNE_VERSION
// The fallback when the build defines no version; the text goes into the image settings as part of
// the software name.
#define NERILUNE_VERSION "unknown"
#endif

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

// Hands the status back, so a refusal is one return statement. The interrupted paths use it for
// printing alone: they pass 0, drop the result and return InterruptExitStatus().
int Fail(int status, const std::string& message) {
  std::cerr << "nerilune: " << message << '\n';
  return status;
}

// Fails early, before any rendering, when the files could not be written.
// A missing folder is made (with its parents), as render tools do for output
// paths; *created names it for the summary.
bool PrepareOutputFolder(const std::string& file, const std::string& longest, std::string* created,
                         std::string* error) {
  const std::filesystem::path path(file);
  // A bare name such as caustics.png has no parent path, and an empty path does not name the
  // current folder, so "." stands in for it.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    // create_directories also returns false, with no error, when the folder is there already, for
    // example because another run made it since the test above. Only false together with an error
    // code is a failure.
    if (!std::filesystem::create_directories(dir, ec) && ec) {
      *error = "cannot write " + file + ": cannot create the folder " + dir.string() + " (" + ec.message() + ")";
      return false;
    }
    *created = dir.string();
  }
  // exists() is true for a plain file as well, so a path whose parent is a file gets this far and
  // is refused here.
  if (!std::filesystem::is_directory(dir, ec)) {
    *error = "cannot write " + file + ": " + dir.string() + " is not a folder";
    return false;
  }
  // A name the folder cannot hold fails now, not after the render.
  const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::string leaf = std::filesystem::path(longest).filename().string();
  // pathconf gives -1 when there is no limit or it cannot tell; the length test is then left out.
  // The limit counts bytes, as size() does, not characters.
  if (name_max > 0 && leaf.size() > static_cast<size_t>(name_max)) {
    *error = "cannot write " + ShownText(longest, 120) + ": " + std::strerror(ENAMETOOLONG) + " (" +
             std::to_string(leaf.size()) + " bytes; the folder takes names of up to " + std::to_string(name_max) + ")";
    return false;
  }
  // Adding a file to a folder takes write permission, and reaching it takes search permission, so
  // both are asked for. errno is read right after the call, while it still holds the reason.
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = "cannot write " + file + ": the folder " + dir.string() + " is not writable (" +
             std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Start and frame duration of the plan; for a loop, from the parameters.
bool FrameTiming(const RenderPlan& plan, const ParamStore& params, Rational* start, Rational* duration,
                 std::vector<std::string>* notes, std::string* error) {
  // A loop takes its start and length from the parameters, so this runs after the command line's
  // settings have been applied. Keys that differ at the two ends give a warning, not a refusal.
  if (plan.loop_frames > 0) {
    LoopSpan span;
    if (!DeriveLoop(params, &span, error)) return false;
    for (const std::string& name : ParamsThatBreakTheLoop(params, span))
      notes->push_back("\"" + name + "\" is keyframed to different values at the loop's two ends, so the loop will jump");
    *start = span.start;
    // The division is by N, not N - 1, because frame N would be frame 0 again: a turn of 4 s over
    // 120 frames gives 1/30 s each. Rationals keep that step exact where a double would round it.
    if (!Divide(span.length, Rational{plan.loop_frames, 1}, duration)) {
      *error = "--loop cannot divide the turn into " + std::to_string(plan.loop_frames) + " frames";
      return false;
    }
    return true;
  }
  if (plan.has_frames) {
    *start = Rational{0, 1};
    // The duration is one over the rate: 24 frames per second give 1/24 s, and 30000/1001 gives
    // 1001/30000 s.
    return Divide(Rational{1, 1}, plan.fps, duration);
  }
  *start = plan.time;
  *duration = Rational{1, 30};  // the host's usual step; the effect does not use it for a single frame
  return true;
}

// Rounds to whole milliseconds before formatting, so 2.0833333 is passed on as 2.083.
std::string Seconds(double t) { return FormatNumber(std::round(t * 1000) / 1000); }

// The picture each file holds, as the summary gives it. A --preview-tiles
// file is its sheet, the rendered picture repeated.
std::string PictureText(const RenderPlan& plan, const TilePlan& tiling) {
  std::string text;
  // A product above 1 means the picture repeats in at least one direction. A 640x360 picture with
  // a 2x2 grid starts the text with "1280x720 sheet of ", and the size of the single picture
  // follows.
  if (tiling.preview_columns * tiling.preview_rows > 1) {
    const long w = plan.region ? plan.region->right - plan.region->left : plan.OutputWidth();
    const long h = plan.region ? plan.region->bottom - plan.region->top : plan.OutputHeight();
    text = std::to_string(w * tiling.preview_columns) + "x" + std::to_string(h * tiling.preview_rows) + " sheet of ";
  }
  if (plan.region) {
    const PF_LRect& r = *plan.region;
    text += std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " region at " +
           std::to_string(r.left) + "," + std::to_string(r.top) + " of " + std::to_string(plan.OutputWidth()) +
           "x" + std::to_string(plan.OutputHeight());
  } else {
    text += std::to_string(plan.OutputWidth()) + "x" + std::to_string(plan.OutputHeight());
  }
  // Indexed by the downsample factor itself: 0 is a filler, 1 adds no words, 2 to 4 are the
  // reduced scales. A larger factor would read past the end, so a new scale needs an entry here.
  static const char* const kScales[] = {"", "", " at half resolution", " at third resolution",
                                        " at quarter resolution"};
  text += kScales[plan.downsample];
  // ApplyTilePlan has already set the plan's depth to 32 for a height or normal map, so the
  // summary gives the depth that was rendered, not the one asked for.
  text += ", " + std::to_string(plan.depth) + (plan.depth == 32 ? "-bit float" : "-bit");
  return text;
}

// Words for two codes; for any other the number printed in front of it has to do.
std::string ErrorName(PF_Err err) {
  switch (err) {
    case PF_Err_OUT_OF_MEMORY: return " (out of memory)";
    case PF_Interrupt_CANCEL: return " (cancelled)";
    default: return "";
  }
}

// --no-overwrite: the first name of the render that is taken already, by a
// file, a folder or a link (a dangling one too). A FIFO or a device is
// written into, not replaced.
std::string FirstExistingFile(const SequenceJob& job) {
  // job.last is included. The names are tried in frame order, so the message gives the earliest
  // one taken, and an empty result means that none is.
  for (long k = job.first; k <= job.last; ++k) {
    const std::string name = FrameFileName(job.output, k);
    if (NameTaken(name) && !IsStreamPath(name)) return name;
  }
  return "";
}

// The verb comes with the noun so that both agree with the number: "1 file was", "0 files were".
std::string Files(long n) { return std::to_string(n) + (n == 1 ? " file was" : " files were"); }

std::string WrittenText(const SequenceJob& job, const SequenceReport& report) {
  const long written = report.written;
  // With files skipped or rendered again, the written frames need not follow one another, so this
  // branch gives counts where the ones below name a range.
  if (report.skipped > 0 || report.damaged > 0) {
    std::string text = Files(written) + " written";
    if (report.skipped > 0) text += " and " + std::to_string(report.skipped) + " whole existing " +
                                    (report.skipped == 1 ? "file was" : "files were") + " left alone";
    if (report.damaged > 0)
      text += "; " + std::to_string(report.damaged) + " existing " + (report.damaged == 1 ? "file was" : "files were") +
              " not a whole picture and rendered again";
    return text;
  }
  if (written == 0) return "nothing was written";
  // From here on the written frames run without a gap from job.first, so the count alone gives the
  // last one: first frame 10 and 5 written means frames 10 to 14.
  if (job.output_fd >= 0)
    return written == 1 ? "frame " + std::to_string(job.first) + " was written to standard output"
                        : "frames " + std::to_string(job.first) + " to " + std::to_string(job.first + written - 1) +
                              " were written to standard output";
  if (written == 1) return FrameFileName(job.output, job.first) + " was written";
  return "frames " + std::to_string(job.first) + " to " + std::to_string(job.first + written - 1) + " (" +
         FrameFileName(job.output, job.first) + " to " + FrameFileName(job.output, job.first + written - 1) +
         ") were written";
}

}  // namespace

// Whether "Output" is "Lines Only" at any time: the one output with
// transparent pixels. The item's number comes from the popup the effect
// declared (values are 1-based).
bool MayBeTransparent(const ParamStore& params) {
  const int output = params.FindByName("Output");
  // A module without an "Output" parameter is taken to have no transparent output.
  if (output < 0) return false;
  const StoredParam& popup = params.at(output);
  double lines_only = 0;
  // lines_only stays 0 when the popup has no such item. As popup values start at 1, 0 then matches
  // no value and the answer is false.
  for (size_t i = 0; i < popup.choices.size(); ++i)
    if (SameIgnoringCase(popup.choices[i], "Lines Only")) lines_only = static_cast<double>(i + 1);
  if (popup.value.v[0] == lines_only) return true;
  for (const Keyframe& key : popup.keys)
    if (key.value.v[0] == lines_only) return true;
  return false;
}

bool MakeSequenceJob(const RenderPlan& plan, const ParamStore& params, SequenceJob* job,
                     std::vector<std::string>* notes, std::string* error) {
  // Three channels mean the format has no alpha. With a background given the user has already
  // chosen what lies under the picture, so no note is needed.
  if (FileChannels(plan.format) == 3 && !plan.image.background && MayBeTransparent(params))
    notes->push_back(std::string(FormatName(plan.format)) +
                     " has no alpha: the transparent parts of \"Lines Only\" are laid over black "
                     "(--background COLOR lays them over another colour)");
  Rational start, duration;
  if (!FrameTiming(plan, params, &start, &duration, notes, error)) return false;
  job->first = plan.first;
  job->last = plan.last;
  // The clock gets the first and the last frame, so a sequence whose times do not fit is refused
  // before it starts, not partway through. The prefix names the option that set the times.
  if (!job->clock.Init(start, duration, job->first, job->last, kMaxSeconds, error)) {
    *error = (plan.loop_frames ? "--loop: " : plan.has_frames ? "--frames: " : "--time: ") + *error;
    return false;
  }
  job->output = plan.output_name;
  job->frame = FrameSpec{};
  job->frame.width = static_cast<A_long>(plan.width);
  job->frame.height = static_cast<A_long>(plan.height);
  job->frame.depth = plan.depth;
  // The frame's width and height stay in full-resolution pixels; the scale goes along separately
  // as the fraction 1/f, for example 1/2 at half resolution.
  job->frame.downsample_x = job->frame.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(plan.downsample)};
  job->frame.pixel_aspect_ratio = plan.pixel_aspect;
  job->frame.request = plan.region;
  job->image = plan.image;
  // Both terms are converted before the division, as an integer division would turn 10/11 into 0.
  job->image.pixel_aspect = static_cast<double>(plan.pixel_aspect.num) / static_cast<double>(plan.pixel_aspect.den);
  job->image.software = "Nerilune " NERILUNE_VERSION;
  // The settings, so that `render --params FILE` renders the frame again.
  std::ostringstream values;
  // This is a snapshot. MakeTilePlan runs later and may set "Output" to "Height Map"; the text
  // keeps the value that stood before that.
  WriteParamValues(params, values);
  job->image.settings_text = values.str();
  // Before the render, not after it.
  const PF_LRect picture = PictureRect(job->frame);
  // The second check is not reached when the first fails, so *error holds one message. It is
  // prefixed with the name of the first frame's file.
  if (!CheckSettingsFit(plan.format, job->image.settings_text, error) ||
      !CheckPictureFits(plan.format, picture.right - picture.left, picture.bottom - picture.top, error)) {
    *error = FrameFileName(plan.output_name, plan.first) + ": " + *error;
    return false;
  }
  // Otherwise output_fd keeps its initial value; WrittenText takes any value of 0 or more to mean
  // standard output.
  if (plan.to_stdout) job->output_fd = STDOUT_FILENO;
  return true;
}

int RunRenderCommand(const RenderOptions& options) {
  const std::atomic<bool>* interrupt = InterruptFlag();
  RenderPlan plan;
  std::string error;
  // kExitUsage answers what the user typed, here and for settings, frame times and tile options. A
  // module that does not open, a folder that cannot be used or a failed render gives kExitFailure.
  if (!MakeRenderPlan(options, &plan, &error)) return Fail(kExitUsage, error);

  Host host;
  // Without --threads the host keeps its own count. Both counts are set before Open, so they are
  // in place when the effect is loaded.
  if (plan.threads > 0) {
    host.SetThreadCount(plan.threads);
    // The effect sizes its work batches by the processor count; let it see
    // the machine the user asked for.
    PlatformSetProcessorCount(static_cast<DWORD>(plan.threads));
  }
  const std::string module = UserModulePath(options.module);
  if (!host.Open(module, &error)) return Fail(kExitFailure, error);

  const A_long width = static_cast<A_long>(plan.width), height = static_cast<A_long>(plan.height);
  // Needs the open module, whose declared parameters the names are matched against. The job and
  // the tile plan below both read the values as this call leaves them.
  if (!ApplyCommandLineSettings(&host.params(), options.params_file, options.settings, options.keys, width, height,
                                &error))
    return Fail(kExitUsage, error);

  SequenceJob job;
  std::vector<std::string> notes;
  if (!MakeSequenceJob(plan, host.params(), &job, &notes, &error)) return Fail(kExitUsage, error);
  TilePlan tiling;  // --tile, --map and --preview-tiles (tile_options.h)
  TileOutcome tile_outcome;
  if (!MakeTilePlan(options.tiling, plan, &host.params(), &tiling, &notes, &error)) return Fail(kExitUsage, error);
  // The save callback installed here keeps pointers to job, tile_outcome and the host's
  // parameters. All three must stay alive and in place until RenderSequence returns, so job must
  // not be moved or replaced after this.
  ApplyTilePlan(tiling, &plan, &host.params(), &job, &tile_outcome);
  // Printed once both plans stand, so that an option refused by either shows its error without
  // notes in front of it.
  for (const std::string& note : notes) std::cerr << "nerilune: note: " << note << '\n';
  job.skip_existing = options.skip_existing;
  // Checked up front below, and again as each file is put in place, so that
  // a file that appears meanwhile (another run's) is kept too.
  job.existing = options.overwrite ? Existing::kReplace : Existing::kKeep;
  if (plan.to_stdout && isatty(STDOUT_FILENO) == 1)
    return Fail(kExitUsage, "-o - writes the pictures to standard output, which is a terminal; send it into a "
                            "program (| ffmpeg -f image2pipe -i - loop.mp4) or a file");
  // Replacing needs no search, skipping deals with existing files one by one, and standard output
  // has no file names.
  if (!options.overwrite && !options.skip_existing && !plan.to_stdout) {
    const std::string existing = FirstExistingFile(job);
    if (!existing.empty())
      return Fail(kExitFailure, KeptExistingText(existing) + "; nothing was rendered "
                                                             "(--skip-existing renders only the missing frames)");
  }
  std::string created_folder;
  // Messages name the first frame; the last frame's name is the longest.
  if (!plan.to_stdout && !PrepareOutputFolder(FrameFileName(job.output, job.first),
                                              FrameFileName(job.output, job.last), &created_folder, &error))
    return Fail(kExitFailure, error);

  const long total = plan.FrameCount();
  // No bar for a single frame, under --quiet, or when standard error goes to a file or a pipe,
  // where a line redrawn in place would pile up.
  ProgressBar bar(!plan.quiet && total > 1 && StandardErrorIsTerminal(), total);
  // A steady clock, so a change of the system time during a long render cannot distort the elapsed
  // time or the rate.
  const auto began = std::chrono::steady_clock::now();
  const SequenceReport report =
      RenderSequence(&host, job, interrupt, [&bar](long done, long) { bar.Update(done); });
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  bar.Finish();

  switch (report.outcome) {
    case SequenceOutcome::kInterrupted:
      // "whole, nothing after them" describes an unbroken run from the first frame, so it is left
      // out when files were skipped or rendered again.
      Fail(0, "interrupted; " + WrittenText(job, report) +
                  (report.written && !report.skipped && !report.damaged ? " whole, nothing after them" : ""));
      return InterruptExitStatus();
    case SequenceOutcome::kRenderFailed:
      return Fail(kExitFailure, "the render of frame " + std::to_string(report.failed_frame) + " failed with code " +
                                    std::to_string(report.render_error) + ErrorName(report.render_error) + "; " +
                                    WrittenText(job, report));
    case SequenceOutcome::kOutOfMemory:
      return Fail(kExitFailure, report.error + (report.written + report.skipped > 0
                                                    ? "; " + WrittenText(job, report)
                                                    : "; nothing was rendered"));
    case SequenceOutcome::kWriteFailed:
      // For a single frame the error already says what was not written; a sequence also needs to
      // know how far it got.
      return Fail(kExitFailure,
                  report.error + (total > 1 ? "; " + WrittenText(job, report) : ""));
    case SequenceOutcome::kDone: break;
  }
  // A signal that came while the last file was written: the file is whole,
  // and the caller still learns that the run was interrupted.
  if (interrupt->load()) {
    Fail(0, "interrupted; " + WrittenText(job, report));
    return InterruptExitStatus();
  }
  // --quiet drops the summary only: notes and errors have been printed by this point.
  if (plan.quiet) return kExitOk;
  // Standard output carries the pictures; the summary then goes with the
  // messages.
  std::ostream& out = plan.to_stdout ? std::cerr : std::cout;
  if (!created_folder.empty()) out << "created the folder " << created_folder << '\n';
  const std::string tile_text = TileSummary(tiling, tile_outcome, host.params(), job);
  if (!tile_text.empty()) out << tile_text << '\n';
  // Frames left alone cost no render time, so a rate worked out from the total would mislead;
  // counts are given instead.
  if (report.skipped > 0 || report.damaged > 0) {
    out << WrittenText(job, report) << " (--skip-existing)\n";
    return kExitOk;
  }
  // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest: 0.0126 s is 12.6 ms
  // and prints as 13.
  const long ms = static_cast<long>(elapsed * 1000 + 0.5);
  if (total == 1) {
    out << "wrote " << FrameFileName(job.output, job.first) << " (" << PictureText(plan, tiling) << ", "
              << Seconds(job.clock.Seconds(job.first)) << " s) in " << ms << " ms\n";
    return kExitOk;
  }
  char rate[32];
  // 48 frames in 9.4 s print as 5.1. A clock that shows no time passed gives 0.0 rather than a
  // division by zero.
  std::snprintf(rate, sizeof rate, "%.1f", elapsed > 0 ? total / elapsed : 0.0);
  const std::string where = plan.to_stdout ? "to standard output"
                                           : FrameFileName(job.output, job.first) + " to " +
                                                 FrameFileName(job.output, job.last);
  out << "wrote " << total << " frames " << where << " (" << PictureText(plan, tiling) << ", "
            << Seconds(job.clock.Seconds(job.first)) << " s to " << Seconds(job.clock.Seconds(job.last))
            << " s) in " << Seconds(elapsed) << " s, " << rate << " frames per second\n";
  if (report.reused)
    out << "the effect reports frames that do not change over time and nothing is keyframed: "
                 "rendered once, the same pixels written to every file\n";
  // The length of the turn is worked back from the clock: a step of 1 at a scale of 30 over 120
  // frames gives 4 s.
  if (plan.loop_frames > 0)
    out << "loop of " << plan.loop_frames << " frames over "
              << Seconds(static_cast<double>(job.clock.time_step()) / job.clock.time_scale() * plan.loop_frames)
              << " s: frame " << plan.loop_frames << " would equal frame 0\n";
  return kExitOk;
}

}  // namespace nerilune_command
