// The functions a playground worker calls in the WebAssembly module. Text
// crosses the boundary through buffers in the module's memory: the worker
// writes UTF-8 into an input buffer and reads the reply (JSON or a message)
// and the pixels from where these functions point.
//
//   nl_open()                          set-up; 0 or 1 (reply: the message)
//   nl_input(slot, bytes)              a buffer for slot 0 (parameter lines),
//                                      1 (the time in seconds) or 2 (the
//                                      name messages give the lines)
//   nl_settings(width, height)         applies the lines of slot 0 onto the
//                                      defaults for a layer of that size, at
//                                      the time of slot 1; 0 (reply: the
//                                      settings as JSON) or 1 (reply: the
//                                      message; the settings stay as they were)
//   nl_render(downsample, top, bottom) renders rows top..bottom-1 of the
//                                      frame at 1/downsample resolution with
//                                      the settings; 0 or the effect's code
//   nl_pixels(), nl_pixels_length()    the rows, red first, straight alpha
//   nl_reply(), nl_reply_length()      the last reply
#include <cstdint>
#include <string>
#include <vector>

#include "web/src/effect_session.h"
#include "web/src/frame_time.h"
#include "web/src/param_text_block.h"
#include "web/src/settings_json.h"

#define NL_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

struct Playground {
  web::EffectSession session;
  std::string inputs[3];
  std::string reply;
  std::vector<uint8_t> pixels;
  // The settings nl_settings accepted last.
  A_long width = 1920, height = 1080;
  std::string time = "0";
  web::HostTime host_time;
};

Playground& State() {
  static Playground playground;
  return playground;
}

int Reply(std::string text, int result) {
  State().reply = std::move(text);
  return result;
}

}  // namespace

NL_EXPORT(nl_open) int nl_open() {
  std::string error;
  return State().session.Open(&error) ? Reply("", 0) : Reply(error, 1);
}

NL_EXPORT(nl_input) char* nl_input(int slot, uint32_t bytes) {
  if (slot < 0 || slot > 2) return nullptr;
  std::string& input = State().inputs[slot];
  input.assign(bytes, '\0');
  return input.data();
}

NL_EXPORT(nl_settings) int nl_settings(int width, int height) {
  Playground& p = State();
  if (width < 1 || height < 1) return Reply("the layer must be at least 1x1 pixels", 1);
  web::HostTime time;
  std::string error;
  if (!web::HostTimeAt(p.inputs[1], &time, &error)) return Reply(error, 1);
  emulated_host::ParamStore values = p.session.declared();
  if (!web::ApplyParamText(&values, p.inputs[0], p.inputs[2], width, height, &error)) return Reply(error, 1);

  p.session.params() = std::move(values);
  p.width = width;
  p.height = height;
  p.time = p.inputs[1];
  p.host_time = time;
  const double seconds = static_cast<double>(time.current_time) / static_cast<double>(time.time_scale);
  const web::SettingsView view{&p.session.params(), &p.session.declared(), width, height, p.time, seconds};
  return Reply(web::SettingsJson(view), 0);
}

NL_EXPORT(nl_render) int nl_render(int downsample, int top, int bottom) {
  Playground& p = State();
  web::FrameRequest request;
  request.width = p.width;
  request.height = p.height;
  request.downsample = downsample > 0 ? static_cast<A_u_long>(downsample) : 1;
  request.time = p.host_time;
  request.top = top;
  request.bottom = bottom;
  const PF_Err err = p.session.Render(request, &p.pixels);
  return err == PF_Err_NONE ? Reply("", 0) : Reply("the effect stopped: " + web::ResultText(err), err);
}

NL_EXPORT(nl_pixels) const uint8_t* nl_pixels() { return State().pixels.data(); }

NL_EXPORT(nl_pixels_length) uint32_t nl_pixels_length() { return static_cast<uint32_t>(State().pixels.size()); }

NL_EXPORT(nl_reply) const char* nl_reply() { return State().reply.data(); }

NL_EXPORT(nl_reply_length) uint32_t nl_reply_length() { return static_cast<uint32_t>(State().reply.size()); }
