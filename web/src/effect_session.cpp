// The in-process host's commands. in_data is filled as the command's host
// fills it (emulated_host/host.cpp), so that the effect derives the same
// settings from the same values and a frame here is the command's frame.
#include "web/src/effect_session.h"

#include <algorithm>
#include <cstring>

#include "emulated_host/output_world.h"
#include "web/src/session_callbacks.h"

// The effect's command entry (effect/entry/module_entry.cpp), linked in.
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                             PF_LayerDef* output, void* extra);

namespace web {

namespace {

// in_data for a command on a frame (set-up commands pass a default frame).
PF_InData FrameInData(const FrameRequest& frame, A_long num_params) {
  PF_InData in;
  // Every field not set below must read as zero or null.
  std::memset(static_cast<void*>(&in), 0, sizeof(in));
  in.quality = 1;
  in.version = PF_SpecVersion{PF_PLUG_IN_VERSION, PF_PLUG_IN_SUBVERS};
  in.appl_id = PF_APPL_ID_AFTER_EFFECTS;
  in.num_params = num_params;
  in.current_time = frame.time.current_time;
  in.time_step = frame.time.time_step;
  in.local_time_step = frame.time.time_step;
  // A nominal length of 60 seconds in units of the time scale: a scale of 30 gives 1800. The
  // product is formed in 64 bits and capped, because a scale of 100000000 would give 6000000000,
  // too much for an A_long.
  in.total_time = static_cast<A_long>(std::min<int64_t>(int64_t{frame.time.time_scale} * 60, INT32_MAX));
  in.time_scale = frame.time.time_scale;
  // Width and height stay at full size, while extent_hint is in reduced pixels. A frame 1920 wide
  // with downsample 4 has a width of 1920, a hint of 480 and a scale of 1/4.
  in.width = frame.width;
  in.height = frame.height;
  const PF_RationalScale scale{1, frame.downsample};
  in.extent_hint = PF_Rect{0, 0, EffectSession::ScaledSize(frame.width, frame.downsample),
                           EffectSession::ScaledSize(frame.height, frame.downsample)};
  in.downsample_x = scale;
  in.downsample_y = scale;
  in.pixel_aspect_ratio = PF_RationalScale{1, 1};
  return in;
}

// The global flags go back to the effect with every later command, as the
// compositing host keeps them.
PF_OutData OutData(A_u_long version, PF_OutFlags flags, PF_OutFlags2 flags2) {
  PF_OutData out;
  std::memset(static_cast<void*>(&out), 0, sizeof(out));
  out.my_version = version;
  out.out_flags = flags;
  out.out_flags2 = flags2;
  return out;
}

// Runs one command with an in_data made afresh, which lives only for this call. The callbacks go
// in after the other fields are filled. The parameter array and the output layer are passed as
// null, so the effect has to work through the callbacks and extra.
PF_Err Send(PF_Cmd cmd, const FrameRequest& frame, SessionCommand* command, PF_OutData* out, void* extra) {
  PF_InData in = FrameInData(frame, command->params->count());
  InstallCallbacks(command, &in);
  return EffectMain(cmd, &in, out, nullptr, nullptr, extra);
}

// Alpha-first host pixels to the red-first bytes of a canvas or PNG row.
void CopyRows(const emulated_host::OutputWorld& world, std::vector<uint8_t>* rgba) {
  const size_t width = static_cast<size_t>(world.width());
  // The size follows the world, so a world with no pixels leaves the vector empty and the loops do
  // nothing.
  rgba->resize(width * static_cast<size_t>(world.height()) * 4);
  uint8_t* out = rgba->data();
  for (A_long y = 0; y < world.height(); ++y)
    for (A_long x = 0; x < world.width(); ++x, out += 4) {
      // Reading by coordinates keeps any row padding out of the result. The four values are
      // reordered but not changed, so alpha is not multiplied in.
      const PF_Pixel8& p = world.Pixel8(x, y);
      out[0] = p.red;
      out[1] = p.green;
      out[2] = p.blue;
      out[3] = p.alpha;
    }
}

}  // namespace

// Rounds up, so that a partly covered last pixel still counts: 1921 at downsample 2 gives (1921 +
// 1) / 2 = 961. The sum is 64-bit and cannot overflow. A downsample of 0 means full size.
A_long EffectSession::ScaledSize(A_long size, A_u_long downsample) {
  if (downsample == 0) return size;
  return static_cast<A_long>((int64_t{size} + downsample - 1) / downsample);
}

// Must succeed before Render, which uses the version, flags and parameters gathered here. Global
// set-up comes first because its answers are handed back with the parameter set-up. On failure
// error is filled and false returned.
bool EffectSession::Open(std::string* error) {
  declared_.Reset();
  const FrameRequest none;
  SessionCommand command;
  command.params = &declared_;

  PF_OutData out = OutData(0, 0, 0);
  PF_Err err = Send(PF_Cmd_GLOBAL_SETUP, none, &command, &out, nullptr);
  if (err != PF_Err_NONE) {
    *error = "the effect's global set-up failed: " + ResultText(err);
    return false;
  }
  version_ = out.my_version;
  out_flags_ = out.out_flags;
  out_flags2_ = out.out_flags2;

  out = OutData(version_, out_flags_, out_flags2_);
  err = Send(PF_Cmd_PARAMS_SETUP, none, &command, &out, nullptr);
  if (err != PF_Err_NONE) {
    *error = "the effect's parameter set-up failed: " + ResultText(err);
    return false;
  }
  // Taken over only once both commands have succeeded, so a failed Open leaves the earlier params_
  // in place.
  params_ = declared_;
  return true;
}

// Sends the two smart-render commands in order: the first says which rectangle will be filled, the
// second fills it. The vector is emptied first, so a failed render never leaves an older picture
// in it.
PF_Err EffectSession::Render(const FrameRequest& request, std::vector<uint8_t>* rgba) {
  rgba->clear();
  const A_long width = ScaledSize(request.width, request.downsample);
  // A strip over the full reduced width. Top and bottom are used as given and so have to be in
  // reduced pixels already: a whole 1920x1080 frame at downsample 2 is 0 to 960 by 0 to 540.
  const PF_LRect rect{0, request.top, width, request.bottom};

  SessionCommand command;
  command.params = &params_;
  command.layer = emulated_host::LayerGeometry{request.width, request.height, PF_RationalScale{1, request.downsample},
                                            PF_RationalScale{1, request.downsample}};

  // Pre-render answers the rectangle the effect will fill.
  PF_PreRenderInput pre_input;
  std::memset(static_cast<void*>(&pre_input), 0, sizeof(pre_input));
  pre_input.output_request.rect = rect;
  pre_input.output_request.channel_mask = 0xF;
  // Must stay 8 here and in the render input, because CopyRows reads the world as 8-bit pixels.
  pre_input.bitdepth = 8;
  PF_PreRenderOutput pre_output;
  std::memset(static_cast<void*>(&pre_output), 0, sizeof(pre_output));
  PF_PreRenderCallbacks pre_callbacks = PreRenderCallbacks();
  PF_PreRenderExtra pre_extra{&pre_input, &pre_output, &pre_callbacks};
  PF_OutData out = OutData(version_, out_flags_, out_flags2_);
  PF_Err err = Send(PF_Cmd_SMART_PRE_RENDER, request, &command, &out, &pre_extra);
  if (err != PF_Err_NONE) return err;

  // An output world of that rectangle, its origin at the rectangle's corner.
  const PF_LRect& r = pre_output.result_rect;
  emulated_host::WorldLayout layout;
  // An empty or inverted rectangle becomes size 0 instead of a negative one: left 20 and right 10
  // give 0.
  layout.width = std::max<A_long>(0, r.right - r.left);
  layout.height = std::max<A_long>(0, r.bottom - r.top);
  layout.origin_x = r.left;
  layout.origin_y = r.top;
  emulated_host::OutputWorld world;
  if (!world.Allocate(layout)) return PF_Err_OUT_OF_MEMORY;
  // Has to be set before the render command is sent, as the command is what the callbacks are
  // installed with. The world is a local that outlives that call.
  command.output = &world;

  PF_SmartRenderInput input;
  std::memset(static_cast<void*>(&input), 0, sizeof(input));
  input.output_request.rect = rect;
  input.output_request.channel_mask = 0xF;
  input.bitdepth = 8;
  // Hands the effect back what it stored during pre-render.
  input.pre_render_data = pre_output.pre_render_data;
  PF_SmartRenderCallbacks callbacks = SmartRenderCallbacks();
  PF_SmartRenderExtra extra{&input, &callbacks};
  out = OutData(version_, out_flags_, out_flags2_);
  err = Send(PF_Cmd_SMART_RENDER, request, &command, &out, &extra);
  // Released only after the render command, which still reads the data, and whether or not that
  // command succeeded. The effect may have stored nothing or given no delete function.
  if (pre_output.pre_render_data && pre_output.delete_pre_render_data_func)
    pre_output.delete_pre_render_data_func(pre_output.pre_render_data);
  // The bytes cover the rectangle the effect answered, which need not be as large as the one
  // requested.
  if (err == PF_Err_NONE) CopyRows(world, rgba);
  return err;
}

// Gives the words that Open appends to its messages. A code without a name here is shown as its
// number, for example "code 7".
std::string ResultText(PF_Err err) {
  switch (err) {
    case PF_Err_NONE: return "no error";
    case PF_Err_OUT_OF_MEMORY: return "out of memory";
    case PF_Interrupt_CANCEL: return "cancelled";
    default: return "code " + std::to_string(err);
  }
}

}  // namespace web
