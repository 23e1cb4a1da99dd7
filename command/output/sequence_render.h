// Rendering a run of frames through the host and writing one file each:
// each frame is queried, pre-rendered and rendered like a compositing host
// does, and its picture (the whole layer at the render scale, or just the
// requested region) saved whole or not at all. When the effect says its
// frames do not change over time (PF_OutFlag_NON_PARAM_VARY cleared) and
// no parameter is keyframed, the first render serves every frame.
//
// Writing overlaps rendering: while frame n is encoded and written on a
// thread of its own, frame n + 1 renders into a second world, so at most
// two frames are in memory. When the second world does not fit, the frames
// are rendered and written one after the other in one world.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "command/output/frame_clock.h"
#include "command/output/frame_names.h"
#include "emulated_host/host.h"
#include "command/output/image_writer.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

struct SequenceJob {
  FrameSpec frame;   // layer, scale, pixel aspect, depth and the region (request), if any
  FrameClock clock;  // the time of each frame
  long first = 0;
  long last = 0;
  OutputName output;
  bool skip_existing = false;  // a frame whose file holds a whole picture is neither rendered nor written
  Existing existing = Existing::kReplace;  // --no-overwrite: kKeep, checked again as each file is put in place
  ImageSettings image;         // format, compression, colour and metadata of the files
  int output_fd = -1;          // set: every frame goes to this descriptor (a pipe) instead of files
  // Writes a frame's picture in place of SaveImage when set (the texture
  // maps and tile previews of tile_options.h), with the frame's result.
  std::function<bool(const OutputWorld& picture, const FrameResult& result, long frame,
                     const OutputTarget& target, std::string* error)>
      save;
};

enum class SequenceOutcome { kDone, kInterrupted, kRenderFailed, kOutOfMemory, kWriteFailed };

struct SequenceReport {
  SequenceOutcome outcome = SequenceOutcome::kDone;
  long written = 0;     // files written (without skipped frames: first to first + written - 1)
  long skipped = 0;     // frames left alone because their file held a whole picture
  long damaged = 0;     // existing files that did not, rendered and written again
  long renders = 0;     // frames the effect rendered
  bool reused = false;  // one render served every frame
  long failed_frame = -1;
  PF_Err render_error = PF_Err_NONE;
  std::string error;    // the write's message, or what did not fit in memory
};

// Where frame k goes: its file, or the job's stream.
OutputTarget FrameTarget(const SequenceJob& job, long frame);
// The rectangle the job's files show, in pixels at the render scale.
PF_LRect PictureRect(const FrameSpec& frame);
// "out of memory: a 30000x30000 16-bit frame needs 6.7 GiB"
std::string OutOfMemoryText(A_long width, A_long height, int depth, int64_t bytes);
bool AnyKeyframes(const ParamStore& params);

// Stops before the next frame, or inside a render through the host's abort
// callback, once *interrupt is true; the frame then being rendered is not
// written. progress(done, total) follows each written frame.
SequenceReport RenderSequence(Host* host, const SequenceJob& job, const std::atomic<bool>* interrupt,
                              const std::function<void(long, long)>& progress);

}  // namespace nerilune_command
