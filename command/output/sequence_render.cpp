#include "command/output/sequence_render.h"

#include <unistd.h>

#include <cstdio>
#include <future>

#include "emulated_host/layer_image.h"
#include "command/output/frame_check.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

bool Interrupted(const std::atomic<bool>* interrupt) {
  return interrupt && interrupt->load(std::memory_order_relaxed);
}

// The world itself when it covers exactly the rectangle, else a copy of the
// rectangle (the effect may have rendered less than was asked): for the
// job's own save function, which takes whole pictures.
const OutputWorld* Picture(const OutputWorld& world, const PF_LRect& rect, OutputWorld* copy) {
  const PF_EffectWorld& w = *world.world();
  if (w.origin_x == rect.left && w.origin_y == rect.top && w.width == rect.right - rect.left &&
      w.height == rect.bottom - rect.top)
    return &world;
  return ComposeRegionImage(world, rect, copy) ? copy : nullptr;
}

struct WriteOutcome {
  bool ok = true;
  std::string error;
};

// One frame's file (or its place in the stream), written from the world as
// it was rendered.
WriteOutcome WriteFrame(const SequenceJob& job, const OutputWorld& world, const FrameResult& result, long frame) {
  WriteOutcome outcome;
  const PF_LRect rect = PictureRect(job.frame);
  const OutputTarget target = FrameTarget(job, frame);
  if (job.save) {
    OutputWorld copy;
    const OutputWorld* picture = Picture(world, rect, &copy);
    if (!picture) {
      outcome.ok = false;
      outcome.error = "out of memory for the picture of frame " + std::to_string(frame);
      return outcome;
    }
    outcome.ok = job.save(*picture, result, frame, target, &outcome.error);
  } else {
    ImageSettings settings = job.image;
    settings.display = PF_LRect{0, 0, job.frame.ScaledWidth(), job.frame.ScaledHeight()};
    outcome.ok = SaveImage(world, rect, settings, target, &outcome.error);
  }
  if (!outcome.ok && target.stream_fd >= 0)
    outcome.error = "cannot write frame " + std::to_string(frame) + " to standard output: " + outcome.error;
  return outcome;
}

// --skip-existing: a file that is not a whole picture of the job's format
// is rendered again.
bool ExistingFrameIsWhole(const SequenceJob& job, const std::string& file) {
  ImageFormat format;
  if (job.image.format) format = *job.image.format;
  else if (!ImageFormatFromPath(file, &format)) return false;
  return FrameFileIsWhole(file, format);
}

}  // namespace

OutputTarget FrameTarget(const SequenceJob& job, long frame) {
  OutputTarget target(job.output_fd >= 0 ? std::string("-") : FrameFileName(job.output, frame));
  target.stream_fd = job.output_fd;
  target.existing = job.existing;
  return target;
}

PF_LRect PictureRect(const FrameSpec& frame) {
  return frame.request.value_or(PF_LRect{0, 0, frame.ScaledWidth(), frame.ScaledHeight()});
}

std::string OutOfMemoryText(A_long width, A_long height, int depth, int64_t bytes) {
  char gib[32];
  std::snprintf(gib, sizeof gib, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return "out of memory: a " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(depth) +
         (depth == 32 ? "-bit float" : "-bit") + " frame needs " + gib + " GiB";
}

bool AnyKeyframes(const ParamStore& params) {
  for (int i = 0; i < params.count(); ++i)
    if (params.KeyframeCount(i) > 0) return true;
  return false;
}

SequenceReport RenderSequence(Host* host, const SequenceJob& job, const std::atomic<bool>* interrupt,
                              const std::function<void(long, long)>& progress) {
  SequenceReport report;
  const long total = job.last - job.first + 1;
  host->SetAbortFlag(interrupt);

  // Two worlds: one being written while the other renders.
  OutputWorld worlds[2];
  FrameResult results[2];
  int current = 0;        // the world the next frame renders into
  bool one_world = false;  // the second world did not fit
  std::future<WriteOutcome> pending;  // the write in flight
  long pending_frame = -1;
  // Waits for the write in flight and counts it; false when it failed.
  const auto finish_write = [&]() {
    if (!pending.valid()) return true;
    const WriteOutcome done = pending.get();
    if (!done.ok) {
      report.outcome = SequenceOutcome::kWriteFailed;
      report.failed_frame = pending_frame;
      report.error = done.error;
      return false;
    }
    ++report.written;
    if (progress) progress(report.written + report.skipped, total);
    return true;
  };
  // After an interrupt: the file being written is finished (whole), nothing
  // new is started.
  const auto stop_interrupted = [&]() {
    if (finish_write()) report.outcome = SequenceOutcome::kInterrupted;
    return report;
  };

  for (long k = job.first; k <= job.last; ++k) {
    if (Interrupted(interrupt)) return stop_interrupted();
    if (job.output_fd < 0 && job.skip_existing) {
      const std::string file = FrameFileName(job.output, k);
      if (NameTaken(file)) {
        if (ExistingFrameIsWhole(job, file)) {
          ++report.skipped;
          if (progress) progress(report.written + report.skipped, total);
          continue;
        }
        ++report.damaged;  // rendered again, and the whole file replaces it
      }
    }
    if (!report.reused) {
      if (one_world && !finish_write()) return report;
      FrameSpec frame = job.frame;
      frame.current_time = job.clock.CurrentTime(k);
      frame.time_step = job.clock.time_step();
      frame.time_scale = job.clock.time_scale();
      PF_Err err = host->RenderFrame(frame, &worlds[current], &results[current]);
      if (err != PF_Err_NONE && results[current].world_unallocated && pending.valid()) {
        // The frame being written holds the other world: finish it, give
        // its memory back and go on with one world.
        if (!finish_write()) return report;
        one_world = true;
        worlds[current ^ 1] = OutputWorld{};
        err = host->RenderFrame(frame, &worlds[current], &results[current]);
      }
      if (Interrupted(interrupt)) return stop_interrupted();
      if (err != PF_Err_NONE) {
        if (!finish_write()) return report;
        const FrameResult& r = results[current];
        report.failed_frame = k;
        report.render_error = err;
        report.outcome = r.world_unallocated ? SequenceOutcome::kOutOfMemory : SequenceOutcome::kRenderFailed;
        if (r.world_unallocated) {
          const PF_LRect& rect = r.pre_render.result_rect;
          report.error = OutOfMemoryText(rect.right - rect.left, rect.bottom - rect.top, frame.depth, r.world_bytes);
        }
        return report;
      }
      ++report.renders;
      // Without keyframes every frame checks out the same values, so a
      // frame that does not vary with time is every frame.
      report.reused = total > 1 && !(results[current].out_flags & PF_OutFlag_NON_PARAM_VARY) &&
                      !AnyKeyframes(host->params());
    }
    if (!finish_write()) return report;
    // An interrupt that came during the last write: the new frame is not
    // started on.
    if (Interrupted(interrupt)) return stop_interrupted();
    const OutputWorld& world = worlds[current];
    const FrameResult& result = results[current];
    pending = std::async(std::launch::async, [&job, &world, &result, k] { return WriteFrame(job, world, result, k); });
    pending_frame = k;
    if (!report.reused && !one_world) current ^= 1;
  }
  finish_write();
  return report;
}

}  // namespace nerilune_command
