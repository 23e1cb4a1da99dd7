/*
 * Renders the frames of a job in order and saves them under numbered names, keeping a report of
 * how far it got. A pass checks for an interrupt, may skip an existing file, renders unless
 * earlier pixels can be reused, cuts the picture to the wanted rectangle and saves it. The worlds
 * and the result live outside the loop because a reused frame saves what an earlier pass left in
 * them. The first failure or interrupt ends the run, and files already written stay.
 */
#include "standalone/sequence_render.h"

#include <filesystem>

#include "standalone/image_writer.h"
#include "standalone/layer_image.h"

namespace standalone {

namespace {

// A null flag means the run cannot be interrupted.
bool Interrupted(const std::atomic<bool>* interrupt) {
  return interrupt && interrupt->load(std::memory_order_relaxed);
}

// The world itself when it covers exactly the rectangle, else a copy of the
// rectangle (the effect may have rendered less than was asked).
const OutputWorld* Picture(const OutputWorld& world, const PF_LRect& rect, OutputWorld* copy) {
  // right and bottom are exclusive: left 10 and right 110 make 100 columns.
  const PF_EffectWorld& w = *world.world();
  if (w.origin_x == rect.left && w.origin_y == rect.top && w.width == rect.right - rect.left &&
      w.height == rect.bottom - rect.top)
    return &world;
  return ComposeRegionImage(world, rect, copy) ? copy : nullptr;
}

}  // namespace

PF_LRect PictureRect(const FrameSpec& frame) {
  return frame.request.value_or(PF_LRect{0, 0, frame.ScaledWidth(), frame.ScaledHeight()});
}

// A single key counts too, although its value is constant, and turns reuse off.
bool AnyKeyframes(const ParamStore& params) {
  for (int i = 0; i < params.count(); ++i)
    if (params.KeyframeCount(i) > 0) return true;
  return false;
}

SequenceReport RenderSequence(Host* host, const SequenceJob& job, const std::atomic<bool>* interrupt,
                              const std::function<void(long, long)>& progress) {
  SequenceReport report;
  // Both ends are included: 0 to 119 makes 120 frames.
  const long total = job.last - job.first + 1;
  const PF_LRect rect = PictureRect(job.frame);
  host->SetAbortFlag(interrupt);

  OutputWorld world, copy;
  const OutputWorld* picture = nullptr;
  FrameResult result;
  for (long k = job.first; k <= job.last; ++k) {
    // Checked ahead of the skip, so a run over many existing files can be stopped as well.
    if (Interrupted(interrupt)) {
      report.outcome = SequenceOutcome::kInterrupted;
      return report;
    }
    // If the lookup fails, exists returns false and the frame is rendered.
    std::error_code ec;
    if (job.skip_existing && std::filesystem::exists(FrameFileName(job.output, k), ec)) {
      ++report.skipped;
      if (progress) progress(report.written + report.skipped, total);
      continue;
    }
    if (!report.reused) {
      FrameSpec frame = job.frame;
      frame.current_time = job.clock.CurrentTime(k);
      frame.time_step = job.clock.time_step();
      frame.time_scale = job.clock.time_scale();
      const PF_Err err = host->RenderFrame(frame, &world, &result);
      // Checked again before err, so that a render cut short by the abort flag is not reported as
      // failed.
      if (Interrupted(interrupt)) {
        report.outcome = SequenceOutcome::kInterrupted;
        return report;
      }
      if (err != PF_Err_NONE) {
        report.outcome = SequenceOutcome::kRenderFailed;
        report.failed_frame = k;
        report.render_error = err;
        return report;
      }
      // Counts renders, not files: 120 frames with reuse give 1 here and 120 in written.
      ++report.renders;
      picture = Picture(world, rect, &copy);
      if (!picture) {
        report.outcome = SequenceOutcome::kWriteFailed;
        report.failed_frame = k;
        report.error = "out of memory for the picture of frame " + std::to_string(k);
        return report;
      }
      // Without keyframes every frame checks out the same values, so a
      // frame that does not vary with time is every frame.
      report.reused = total > 1 && !(result.out_flags & PF_OutFlag_NON_PARAM_VARY) &&
                      !AnyKeyframes(host->params());
    }
    std::string error;
    const std::string file = FrameFileName(job.output, k);
    // A save function in the job replaces SaveImage. For a reused frame, result is still that of
    // the frame that was rendered.
    if (!(job.save ? job.save(*picture, result, k, file, &error) : SaveImage(*picture, file, &error))) {
      report.outcome = SequenceOutcome::kWriteFailed;
      report.failed_frame = k;
      report.error = error;
      return report;
    }
    ++report.written;
    // Skipped files count as progress, so a complete run reaches total.
    if (progress) progress(report.written + report.skipped, total);
  }
  return report;
}

}  // namespace standalone
