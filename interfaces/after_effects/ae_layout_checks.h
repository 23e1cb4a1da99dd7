// The host's record layouts on 64-bit Windows, as numbers: every size and
// every offset the effect or our emulated host touches. Included at the
// end of ae_effect.h, so every translation unit of every build (the Windows
// module, the Linux module, the hosts, the tests) checks them, and a wrong
// layout stops the build with the field's name.
//
// The Linux x86-64 build must give the same numbers: the interface's integer
// types are fixed-width here, pointers are 8 bytes and natural alignment is
// the same as on Windows x64. A 32-bit target would move every pointer, so
// it is refused outright rather than checked field by field.
#pragma once

#include <cstddef>

static_assert(sizeof(void*) == 8, "the effect interface is laid out for 64-bit hosts only");

// The # operator copies the arguments as they are spelled, so PF_Pixel with 4 gives the message
// "host layout: sizeof(PF_Pixel) must be 4". The first argument goes straight into sizeof, so an
// expression works there as well as a type name.
#define NERILUNE_HOST_SIZE(type, bytes) \
  static_assert(sizeof(type) == (bytes), "host layout: sizeof(" #type ") must be " #bytes)
// The field argument may be a path into a nested record, since it is handed to offsetof unchanged.
// PF_SpecVersion, minor, 2 fails with "PF_SpecVersion.minor must be at offset 2".
#define NERILUNE_HOST_AT(type, field, offset)   \
  static_assert(offsetof(type, field) == (offset), \
                "host layout: " #type "." #field " must be at offset " #offset)

// ---- small records ------------------------------------------------------------
NERILUNE_HOST_SIZE(PF_Pixel, 4);
// Four one-byte channels with alpha first. Swapping two of them would leave the size at 4, so the
// order is held by the offsets alone.
NERILUNE_HOST_AT(PF_Pixel, alpha, 0);
NERILUNE_HOST_AT(PF_Pixel, red, 1);
NERILUNE_HOST_AT(PF_Pixel, green, 2);
NERILUNE_HOST_AT(PF_Pixel, blue, 3);
// The same channel order in two-byte steps: red is channel 1 at 1 * 2 = 2, blue is channel 3 at 3
// * 2 = 6.
NERILUNE_HOST_SIZE(PF_Pixel16, 8);
NERILUNE_HOST_AT(PF_Pixel16, red, 2);
NERILUNE_HOST_AT(PF_Pixel16, blue, 6);
NERILUNE_HOST_SIZE(PF_PixelFloat, 16);
NERILUNE_HOST_AT(PF_PixelFloat, red, 4);
NERILUNE_HOST_AT(PF_PixelFloat, blue, 12);
// Four 4-byte edges. With top at 4, right at 8 and bottom at 12, the first slot is left over for
// the left edge, so a positional initialiser has to follow that order.
NERILUNE_HOST_SIZE(PF_LRect, 16);
NERILUNE_HOST_AT(PF_LRect, top, 4);
NERILUNE_HOST_AT(PF_LRect, right, 8);
NERILUNE_HOST_AT(PF_LRect, bottom, 12);
NERILUNE_HOST_SIZE(PF_Point, 8);
NERILUNE_HOST_AT(PF_Point, v, 4);
NERILUNE_HOST_SIZE(PF_RationalScale, 8);
NERILUNE_HOST_AT(PF_RationalScale, den, 4);
NERILUNE_HOST_SIZE(PF_SpecVersion, 4);
NERILUNE_HOST_AT(PF_SpecVersion, minor, 2);
NERILUNE_HOST_SIZE(PF_SoundFormatInfo, 16);
NERILUNE_HOST_SIZE(PF_SoundWorld, 32);
NERILUNE_HOST_AT(PF_SoundWorld, num_samples, 16);
// A pointer needs a multiple of 8, so dataP lands at 24 and not at 20, directly behind the 4-byte
// sample count; the gap is padding.
NERILUNE_HOST_AT(PF_SoundWorld, dataP, 24);
// Three 2-byte channels and no alpha. Nothing in it needs more than 2-byte alignment, so the size
// stays 6 and is not rounded up to 8.
NERILUNE_HOST_SIZE(PF_App_Color, 6);
NERILUNE_HOST_AT(PF_App_Color, green, 2);
NERILUNE_HOST_AT(PF_App_Color, blue, 4);
NERILUNE_HOST_SIZE(DRAWBOT_PointF32, 8);
// Nine 4-byte floats, a 3 by 3 matrix: 9 * 4 = 36.
NERILUNE_HOST_SIZE(DRAWBOT_MatrixF32, 36);
// Several records further down pack one-byte flags side by side, for example send_drag at 56 and
// last_time at 57. A 4-byte boolean would push their neighbours away.
NERILUNE_HOST_SIZE(PF_Boolean, 1);

// ---- input and output blocks -----------------------------------------------------
NERILUNE_HOST_SIZE(PF_InData, 408);
// The callback table is embedded by value, not pointed to. Its 176 bytes are why utils starts at
// 176, and one more callback in it would shift every later field of this block.
NERILUNE_HOST_AT(PF_InData, inter, 0);
NERILUNE_HOST_AT(PF_InData, utils, 176);
NERILUNE_HOST_AT(PF_InData, effect_ref, 184);
NERILUNE_HOST_AT(PF_InData, quality, 192);
NERILUNE_HOST_AT(PF_InData, version, 196);
NERILUNE_HOST_AT(PF_InData, serial_num, 200);
NERILUNE_HOST_AT(PF_InData, appl_id, 204);
NERILUNE_HOST_AT(PF_InData, num_params, 208);
NERILUNE_HOST_AT(PF_InData, reserved, 212);
NERILUNE_HOST_AT(PF_InData, what_cpu, 216);
NERILUNE_HOST_AT(PF_InData, what_fpu, 220);
NERILUNE_HOST_AT(PF_InData, current_time, 224);
NERILUNE_HOST_AT(PF_InData, time_step, 228);
NERILUNE_HOST_AT(PF_InData, total_time, 232);
NERILUNE_HOST_AT(PF_InData, local_time_step, 236);
NERILUNE_HOST_AT(PF_InData, time_scale, 240);
NERILUNE_HOST_AT(PF_InData, field, 244);
NERILUNE_HOST_AT(PF_InData, shutter_angle, 248);
NERILUNE_HOST_AT(PF_InData, width, 252);
NERILUNE_HOST_AT(PF_InData, height, 256);
// A rectangle of four 4-byte edges fills 260 to 275, so output_origin_x follows at 276 without a
// gap.
NERILUNE_HOST_AT(PF_InData, extent_hint, 260);
NERILUNE_HOST_AT(PF_InData, output_origin_x, 276);
NERILUNE_HOST_AT(PF_InData, output_origin_y, 280);
// Each scale is a pair of 4-byte integers: 8 bytes long but aligned to 4. That is what lets it
// start at 284, which is no multiple of 8; a single 8-byte integer in its place would move to 288.
NERILUNE_HOST_AT(PF_InData, downsample_x, 284);
NERILUNE_HOST_AT(PF_InData, downsample_y, 292);
NERILUNE_HOST_AT(PF_InData, pixel_aspect_ratio, 300);
NERILUNE_HOST_AT(PF_InData, in_flags, 308);
// in_flags ends at 312, already a multiple of 8, so the three data fields follow at 312, 320 and
// 328 with no padding.
NERILUNE_HOST_AT(PF_InData, global_data, 312);
NERILUNE_HOST_AT(PF_InData, sequence_data, 320);
NERILUNE_HOST_AT(PF_InData, frame_data, 328);
NERILUNE_HOST_AT(PF_InData, start_sampL, 336);
NERILUNE_HOST_AT(PF_InData, dur_sampL, 340);
NERILUNE_HOST_AT(PF_InData, total_sampL, 344);
// The three sample counts end at 348, and the sound record holds a pointer, so it starts at the
// next multiple of 8, 352. Its 32 bytes then end at 384, where pica_basicP begins.
NERILUNE_HOST_AT(PF_InData, src_snd, 352);
NERILUNE_HOST_AT(PF_InData, pica_basicP, 384);
NERILUNE_HOST_AT(PF_InData, pre_effect_source_origin_x, 392);
NERILUNE_HOST_AT(PF_InData, pre_effect_source_origin_y, 396);
// This 4-byte field ends at 404 and the record is rounded up to 408. Another 4-byte field added
// behind it would fit in that tail and leave the size check satisfied.
NERILUNE_HOST_AT(PF_InData, shutter_phase, 400);

// The same total as PF_InData is a coincidence of the sums, not a shared layout: width is at 252
// there and at 80 here.
NERILUNE_HOST_SIZE(PF_OutData, 408);
NERILUNE_HOST_AT(PF_OutData, my_version, 0);
NERILUNE_HOST_AT(PF_OutData, name, 4);
NERILUNE_HOST_AT(PF_OutData, global_data, 40);
// The count takes 4 bytes and the next field needs 8-byte alignment, so 52 to 55 are padding.
// flat_sdata_size at 64 is followed by the same kind of gap before 72.
NERILUNE_HOST_AT(PF_OutData, num_params, 48);
NERILUNE_HOST_AT(PF_OutData, sequence_data, 56);
NERILUNE_HOST_AT(PF_OutData, flat_sdata_size, 64);
NERILUNE_HOST_AT(PF_OutData, frame_data, 72);
NERILUNE_HOST_AT(PF_OutData, width, 80);
NERILUNE_HOST_AT(PF_OutData, height, 84);
NERILUNE_HOST_AT(PF_OutData, origin, 88);
// A path into the embedded point: 88 for origin plus the 4 that PF_Point's own check gives, so 92.
NERILUNE_HOST_AT(PF_OutData, origin.v, 92);
NERILUNE_HOST_AT(PF_OutData, out_flags, 96);
NERILUNE_HOST_AT(PF_OutData, return_msg, 100);
// sizeof does not evaluate its operand, so the null pointer is never followed; it merely gives
// access to the member's type. The buffer's 256 bytes start at 100 and end at 356, where
// start_sampL is checked next.
NERILUNE_HOST_SIZE(((PF_OutData*)nullptr)->return_msg, 256);
NERILUNE_HOST_AT(PF_OutData, start_sampL, 356);
NERILUNE_HOST_AT(PF_OutData, dur_sampL, 360);
// As in the input block, the sound record waits for a multiple of 8, here 368, and its 32 bytes
// bring out_flags2 to 400.
NERILUNE_HOST_AT(PF_OutData, dest_snd, 368);
NERILUNE_HOST_AT(PF_OutData, out_flags2, 400);

// ---- callback tables (slot = offset / 8) --------------------------------------------
NERILUNE_HOST_SIZE(PF_InteractCallbacks, 176);
// A host and an effect find a callback by its position, not its name. The table has 176 / 8 = 22
// slots, and abort, for instance, is slot 24 / 8 = 3.
NERILUNE_HOST_AT(PF_InteractCallbacks, checkout_param, 0);
NERILUNE_HOST_AT(PF_InteractCallbacks, checkin_param, 8);
NERILUNE_HOST_AT(PF_InteractCallbacks, add_param, 16);
NERILUNE_HOST_AT(PF_InteractCallbacks, abort, 24);
NERILUNE_HOST_AT(PF_InteractCallbacks, progress, 32);
NERILUNE_HOST_AT(PF_InteractCallbacks, register_ui, 40);
NERILUNE_HOST_AT(PF_InteractCallbacks, checkout_layer_audio, 48);
NERILUNE_HOST_AT(PF_InteractCallbacks, checkin_layer_audio, 56);
NERILUNE_HOST_AT(PF_InteractCallbacks, get_audio_data, 64);
// The range 72 to 95 holds three slots and reserved fills the other ten, (176 - 96) / 8. They must
// stay although they have no name of their own, or the table would shrink and move what PF_InData
// keeps behind it.
NERILUNE_HOST_AT(PF_InteractCallbacks, reserved_str, 72);
NERILUNE_HOST_AT(PF_InteractCallbacks, reserved, 96);

NERILUNE_HOST_SIZE(PF_ANSICallbacks, 160);
// Slots 18 and 19 close the table. Two earlier functions could change places without altering
// these numbers, so the declaration has to keep their order by itself.
NERILUNE_HOST_AT(PF_ANSICallbacks, acos, 144);
NERILUNE_HOST_AT(PF_ANSICallbacks, ansi_procs, 152);
NERILUNE_HOST_SIZE(PF_ColorCallbacks, 64);
NERILUNE_HOST_SIZE(PF_UtilCallbacks, 552);
// Slot 3 stays occupied whatever the entry's name says about its use; removing it would pull every
// later callback forward by 8.
NERILUNE_HOST_AT(PF_UtilCallbacks, get_batch_func_is_deprecated, 24);
NERILUNE_HOST_AT(PF_UtilCallbacks, app, 200);
// Two whole tables are embedded here: ansi covers 208 to 367 with its 160 bytes, colorCB covers
// 368 to 431 with its 64, and get_platform_data resumes the plain slots at 432. Growth in either
// inner table moves all that follows it.
NERILUNE_HOST_AT(PF_UtilCallbacks, ansi, 208);
NERILUNE_HOST_AT(PF_UtilCallbacks, colorCB, 368);
NERILUNE_HOST_AT(PF_UtilCallbacks, get_platform_data, 432);
NERILUNE_HOST_AT(PF_UtilCallbacks, host_get_handle_size, 440);
NERILUNE_HOST_AT(PF_UtilCallbacks, iterate_generic, 456);
NERILUNE_HOST_AT(PF_UtilCallbacks, get_pixel_data16, 536);
NERILUNE_HOST_AT(PF_UtilCallbacks, reserved, 544);

NERILUNE_HOST_SIZE(SPBasicSuite, 56);
NERILUNE_HOST_AT(SPBasicSuite, AcquireSuite, 0);
NERILUNE_HOST_AT(SPBasicSuite, ReleaseSuite, 8);
NERILUNE_HOST_AT(SPBasicSuite, IsEqual, 16);
NERILUNE_HOST_AT(SPBasicSuite, AllocateBlock, 24);
NERILUNE_HOST_AT(SPBasicSuite, FreeBlock, 32);
NERILUNE_HOST_AT(SPBasicSuite, ReallocateBlock, 40);
NERILUNE_HOST_AT(SPBasicSuite, Undefined, 48);

// ---- parameter definitions -----------------------------------------------------------
NERILUNE_HOST_SIZE(PF_ParamDef, 176);
NERILUNE_HOST_AT(PF_ParamDef, uu, 0);
NERILUNE_HOST_AT(PF_ParamDef, ui_flags, 4);
// Width and height are 16-bit values sharing one 4-byte step: 8, 10, then param_type at 12.
NERILUNE_HOST_AT(PF_ParamDef, ui_width, 8);
NERILUNE_HOST_AT(PF_ParamDef, ui_height, 10);
NERILUNE_HOST_AT(PF_ParamDef, param_type, 12);
NERILUNE_HOST_AT(PF_ParamDef, name_do_not_use_directly, 16);
NERILUNE_HOST_AT(PF_ParamDef, flags, 48);
NERILUNE_HOST_AT(PF_ParamDef, unused, 52);
NERILUNE_HOST_AT(PF_ParamDef, u, 56);
// A union is as large as its largest member, here the 120 bytes of PF_LayerDef. The 56 bytes of
// common fields in front make PF_ParamDef 176, whichever kind of parameter it carries.
NERILUNE_HOST_SIZE(PF_ParamDefUnion, 120);
NERILUNE_HOST_SIZE(PF_LayerDef, 120);
NERILUNE_HOST_SIZE(PF_SliderDef, 88);
// 92 is not a multiple of 8, so this record cannot contain a pointer or a double at natural
// alignment.
NERILUNE_HOST_SIZE(PF_FixedSliderDef, 92);
NERILUNE_HOST_SIZE(PF_AngleDef, 16);
NERILUNE_HOST_SIZE(PF_CheckBoxDef, 16);
NERILUNE_HOST_SIZE(PF_ColorDef, 8);
NERILUNE_HOST_SIZE(PF_PointDef, 20);
NERILUNE_HOST_SIZE(PF_PopupDef, 16);
NERILUNE_HOST_SIZE(PF_FloatSliderDef, 88);
NERILUNE_HOST_SIZE(PF_ArbitraryDef, 32);
NERILUNE_HOST_SIZE(PF_PathDef, 12);
NERILUNE_HOST_SIZE(PF_ButtonDef, 16);
NERILUNE_HOST_SIZE(PF_Point3DDef, 64);

NERILUNE_HOST_AT(PF_EffectWorld, reserved0, 0);
NERILUNE_HOST_AT(PF_EffectWorld, reserved1, 8);
NERILUNE_HOST_AT(PF_EffectWorld, world_flags, 16);
NERILUNE_HOST_AT(PF_EffectWorld, data, 24);
// rowbytes is the distance in bytes from one row to the next and is stored apart from width,
// because a row may be longer than its visible pixels. Walk rows with it, not with width times the
// pixel size.
NERILUNE_HOST_AT(PF_EffectWorld, rowbytes, 32);
NERILUNE_HOST_AT(PF_EffectWorld, width, 36);
NERILUNE_HOST_AT(PF_EffectWorld, height, 40);
NERILUNE_HOST_AT(PF_EffectWorld, extent_hint, 44);
// extent_hint ends at 44 + 16 = 60, and this 8-byte field moves on to 64.
NERILUNE_HOST_AT(PF_EffectWorld, platform_ref, 64);
NERILUNE_HOST_AT(PF_EffectWorld, reserved_long1, 72);
// The numbers in the reserved names do not follow memory order: 4 lies between 1 and 2. Sorting
// the declarations by name would break the offsets.
NERILUNE_HOST_AT(PF_EffectWorld, reserved_long4, 80);
NERILUNE_HOST_AT(PF_EffectWorld, pix_aspect_ratio, 88);
NERILUNE_HOST_AT(PF_EffectWorld, reserved_long2, 96);
NERILUNE_HOST_AT(PF_EffectWorld, origin_x, 104);
NERILUNE_HOST_AT(PF_EffectWorld, origin_y, 108);
NERILUNE_HOST_AT(PF_EffectWorld, reserved_long3, 112);
NERILUNE_HOST_AT(PF_EffectWorld, dephault, 116);

NERILUNE_HOST_AT(PF_SliderDef, value_str, 4);
// Both text buffers are 32 bytes long: 36 - 4 and 68 - 36. The numeric limits begin right behind
// them.
NERILUNE_HOST_AT(PF_SliderDef, value_desc, 36);
NERILUNE_HOST_AT(PF_SliderDef, valid_min, 68);
NERILUNE_HOST_AT(PF_SliderDef, valid_max, 72);
NERILUNE_HOST_AT(PF_SliderDef, slider_min, 76);
NERILUNE_HOST_AT(PF_SliderDef, slider_max, 80);
NERILUNE_HOST_AT(PF_SliderDef, dephault, 84);

NERILUNE_HOST_AT(PF_FloatSliderDef, value, 0);
NERILUNE_HOST_AT(PF_FloatSliderDef, phase, 8);
NERILUNE_HOST_AT(PF_FloatSliderDef, value_desc, 16);
// The limits and the default take 4 bytes each while value takes 8, so a limit is held with less
// precision than the value it bounds.
NERILUNE_HOST_AT(PF_FloatSliderDef, valid_min, 48);
NERILUNE_HOST_AT(PF_FloatSliderDef, valid_max, 52);
NERILUNE_HOST_AT(PF_FloatSliderDef, slider_min, 56);
NERILUNE_HOST_AT(PF_FloatSliderDef, slider_max, 60);
NERILUNE_HOST_AT(PF_FloatSliderDef, dephault, 64);
// Two 16-bit fields share the 4 bytes before fs_flags at 72.
NERILUNE_HOST_AT(PF_FloatSliderDef, precision, 68);
NERILUNE_HOST_AT(PF_FloatSliderDef, display_flags, 70);
NERILUNE_HOST_AT(PF_FloatSliderDef, fs_flags, 72);
NERILUNE_HOST_AT(PF_FloatSliderDef, curve_tolerance, 76);
NERILUNE_HOST_AT(PF_FloatSliderDef, useExponent, 80);
NERILUNE_HOST_AT(PF_FloatSliderDef, exponent, 84);

NERILUNE_HOST_AT(PF_AngleDef, value, 0);
// The default comes before the limits here, whereas in both slider records it follows them.
NERILUNE_HOST_AT(PF_AngleDef, dephault, 4);
NERILUNE_HOST_AT(PF_AngleDef, valid_min, 8);
NERILUNE_HOST_AT(PF_AngleDef, valid_max, 12);

NERILUNE_HOST_AT(PF_CheckBoxDef, value, 0);
// One byte of default, one reserved byte and a 2-byte reserved field fill 4 to 7 exactly, which
// brings the next member to 8.
NERILUNE_HOST_AT(PF_CheckBoxDef, dephault, 4);
NERILUNE_HOST_AT(PF_CheckBoxDef, reserved, 5);
NERILUNE_HOST_AT(PF_CheckBoxDef, reserved1, 6);
NERILUNE_HOST_AT(PF_CheckBoxDef, u, 8);

NERILUNE_HOST_AT(PF_ColorDef, value, 0);
NERILUNE_HOST_AT(PF_ColorDef, dephault, 4);

NERILUNE_HOST_AT(PF_PointDef, x_value, 0);
NERILUNE_HOST_AT(PF_PointDef, y_value, 4);
NERILUNE_HOST_AT(PF_PointDef, reserved, 8);
// Three reserved bytes at 8 to 10 put this one-byte flag at 11, so that x_dephault starts on a
// multiple of 4.
NERILUNE_HOST_AT(PF_PointDef, restrict_bounds, 11);
NERILUNE_HOST_AT(PF_PointDef, x_dephault, 12);
NERILUNE_HOST_AT(PF_PointDef, y_dephault, 16);

NERILUNE_HOST_AT(PF_PopupDef, value, 0);
NERILUNE_HOST_AT(PF_PopupDef, num_choices, 4);
// The default choice is a 16-bit number although value is a 32-bit one.
NERILUNE_HOST_AT(PF_PopupDef, dephault, 6);
NERILUNE_HOST_AT(PF_PopupDef, u, 8);

// ---- custom UI and events ---------------------------------------------------------------
NERILUNE_HOST_SIZE(PF_CustomUIInfo, 44);
NERILUNE_HOST_AT(PF_CustomUIInfo, reserved, 0);
NERILUNE_HOST_AT(PF_CustomUIInfo, events, 4);
NERILUNE_HOST_AT(PF_CustomUIInfo, comp_ui_width, 8);
// Each of the three window kinds has a 12-byte group of width, height and alignment: composition
// at 8, layer at 20, preview at 32, which puts the last alignment at 40.
NERILUNE_HOST_AT(PF_CustomUIInfo, layer_ui_width, 20);
NERILUNE_HOST_AT(PF_CustomUIInfo, preview_ui_alignment, 40);

NERILUNE_HOST_SIZE(PF_EventExtra, 208);
NERILUNE_HOST_AT(PF_EventExtra, contextH, 0);
NERILUNE_HOST_AT(PF_EventExtra, e_type, 8);
// e_type ends at 12 and the event data starts at 16. PF_EventUnion's 64 bytes lead to 80, the 44
// bytes of window data end at 124, and the callbacks wait for 128; their 72 bytes end at 200,
// where the two flag words close the record at 208.
NERILUNE_HOST_AT(PF_EventExtra, u, 16);
NERILUNE_HOST_AT(PF_EventExtra, effect_win, 80);
NERILUNE_HOST_AT(PF_EventExtra, cbs, 128);
NERILUNE_HOST_AT(PF_EventExtra, evt_in_flags, 200);
NERILUNE_HOST_AT(PF_EventExtra, evt_out_flags, 204);
NERILUNE_HOST_SIZE(PF_EventUnion, 64);
NERILUNE_HOST_SIZE(PF_DoClickEventInfo, 64);
NERILUNE_HOST_AT(PF_DoClickEventInfo, screen_point, 4);
NERILUNE_HOST_AT(PF_DoClickEventInfo, num_clicks, 12);
NERILUNE_HOST_AT(PF_DoClickEventInfo, modifiers, 16);
// Padding follows modifiers at 20. From 24 to 55 there is room for four 8-byte values, before the
// two one-byte flags.
NERILUNE_HOST_AT(PF_DoClickEventInfo, continue_refcon, 24);
NERILUNE_HOST_AT(PF_DoClickEventInfo, send_drag, 56);
NERILUNE_HOST_AT(PF_DoClickEventInfo, last_time, 57);
NERILUNE_HOST_SIZE(PF_DrawEventInfo, 20);
NERILUNE_HOST_AT(PF_DrawEventInfo, depth, 16);
NERILUNE_HOST_SIZE(PF_KeyDownEvent, 20);
NERILUNE_HOST_AT(PF_KeyDownEvent, keycode, 12);
NERILUNE_HOST_AT(PF_KeyDownEvent, modifiers, 16);
NERILUNE_HOST_SIZE(PF_AdjustCursorEventInfo, 16);
NERILUNE_HOST_AT(PF_AdjustCursorEventInfo, modifiers, 8);
NERILUNE_HOST_AT(PF_AdjustCursorEventInfo, set_cursor, 12);

NERILUNE_HOST_SIZE(PF_EffectWindowInfo, 44);
NERILUNE_HOST_AT(PF_EffectWindowInfo, index, 0);
NERILUNE_HOST_AT(PF_EffectWindowInfo, area, 4);
NERILUNE_HOST_AT(PF_EffectWindowInfo, current_frame, 8);
NERILUNE_HOST_AT(PF_EffectWindowInfo, param_title_frame, 24);
NERILUNE_HOST_AT(PF_EffectWindowInfo, horiz_offset, 40);

NERILUNE_HOST_SIZE(PF_EventCallbacks, 72);
// Slot 0 is data, not a function; the functions begin at slot 1 with layer_to_comp.
NERILUNE_HOST_AT(PF_EventCallbacks, refcon, 0);
NERILUNE_HOST_AT(PF_EventCallbacks, layer_to_comp, 8);
NERILUNE_HOST_AT(PF_EventCallbacks, info_draw_color, 56);
NERILUNE_HOST_AT(PF_EventCallbacks, info_draw_text, 64);

// ---- smart render -------------------------------------------------------------------
NERILUNE_HOST_SIZE(PF_RenderRequest, 44);
NERILUNE_HOST_AT(PF_RenderRequest, rect, 0);
NERILUNE_HOST_AT(PF_RenderRequest, field, 16);
NERILUNE_HOST_AT(PF_RenderRequest, channel_mask, 20);
NERILUNE_HOST_AT(PF_RenderRequest, preserve_rgb_of_zero_alpha, 24);
NERILUNE_HOST_AT(PF_RenderRequest, unused, 25);
NERILUNE_HOST_AT(PF_RenderRequest, reserved, 28);

NERILUNE_HOST_SIZE(PF_PreRenderInput, 64);
// The 44-byte PF_RenderRequest comes first, by value, so bitdepth starts at 44. The pointer behind
// it is aligned to 48.
NERILUNE_HOST_AT(PF_PreRenderInput, bitdepth, 44);
NERILUNE_HOST_AT(PF_PreRenderInput, gpu_data, 48);
NERILUNE_HOST_AT(PF_PreRenderInput, what_gpu, 56);
NERILUNE_HOST_AT(PF_PreRenderInput, device_index, 60);

NERILUNE_HOST_SIZE(PF_PreRenderOutput, 56);
NERILUNE_HOST_AT(PF_PreRenderOutput, result_rect, 0);
NERILUNE_HOST_AT(PF_PreRenderOutput, max_result_rect, 16);
NERILUNE_HOST_AT(PF_PreRenderOutput, solid, 32);
NERILUNE_HOST_AT(PF_PreRenderOutput, reserved, 33);
NERILUNE_HOST_AT(PF_PreRenderOutput, flags, 34);
// The enumeration needs a 16-bit underlying type. With the usual 4 bytes, flags would move from 34
// to 36 yet still end at 40, so pre_render_data's offset would not reveal the change.
NERILUNE_HOST_SIZE(PF_RenderOutputFlags, 2);
NERILUNE_HOST_AT(PF_PreRenderOutput, pre_render_data, 40);
NERILUNE_HOST_AT(PF_PreRenderOutput, delete_pre_render_data_func, 48);

NERILUNE_HOST_SIZE(PF_PreRenderCallbacks, 16);
NERILUNE_HOST_AT(PF_PreRenderCallbacks, GuidMixInPtr, 8);
// There is no 8-byte aligned member, hence a size of 76 rather than 80. The reserved tail runs
// from 52 for 24 bytes.
NERILUNE_HOST_SIZE(PF_CheckoutResult, 76);
NERILUNE_HOST_AT(PF_CheckoutResult, par, 32);
NERILUNE_HOST_AT(PF_CheckoutResult, solid, 40);
NERILUNE_HOST_AT(PF_CheckoutResult, reservedB, 41);
NERILUNE_HOST_AT(PF_CheckoutResult, ref_width, 44);
NERILUNE_HOST_AT(PF_CheckoutResult, ref_height, 48);
NERILUNE_HOST_AT(PF_CheckoutResult, reserved, 52);
// Three pointers, not the blocks themselves: the input alone is 64 bytes. The same holds for
// PF_SmartRenderExtra with its two pointers.
NERILUNE_HOST_SIZE(PF_PreRenderExtra, 24);
NERILUNE_HOST_AT(PF_PreRenderExtra, output, 8);
NERILUNE_HOST_AT(PF_PreRenderExtra, cb, 16);

NERILUNE_HOST_SIZE(PF_SmartRenderInput, 72);
NERILUNE_HOST_AT(PF_SmartRenderInput, bitdepth, 44);
// The record starts like PF_PreRenderInput but has this pointer inserted at 48, so gpu_data,
// what_gpu and device_index each lie 8 bytes later. One type cannot be read through the other.
NERILUNE_HOST_AT(PF_SmartRenderInput, pre_render_data, 48);
NERILUNE_HOST_AT(PF_SmartRenderInput, gpu_data, 56);
NERILUNE_HOST_AT(PF_SmartRenderInput, what_gpu, 64);
NERILUNE_HOST_AT(PF_SmartRenderInput, device_index, 68);
NERILUNE_HOST_SIZE(PF_SmartRenderCallbacks, 24);
NERILUNE_HOST_AT(PF_SmartRenderCallbacks, checkout_layer_pixels, 0);
NERILUNE_HOST_AT(PF_SmartRenderCallbacks, checkin_layer_pixels, 8);
NERILUNE_HOST_AT(PF_SmartRenderCallbacks, checkout_output, 16);
NERILUNE_HOST_SIZE(PF_SmartRenderExtra, 16);
NERILUNE_HOST_AT(PF_SmartRenderExtra, cb, 8);

// ---- suites -------------------------------------------------------------------------
NERILUNE_HOST_SIZE(PF_AppSuite1, 120);
NERILUNE_HOST_AT(PF_AppSuite1, PF_AppGetBgColor, 0);
NERILUNE_HOST_AT(PF_AppSuite1, PF_AppGetColor, 8);
NERILUNE_HOST_AT(PF_AppSuite1, PF_AppGetLanguage, 16);
// Slot 48 / 8 = 6. The last slot of this suite is 14, at 112, which agrees with the 120-byte size.
NERILUNE_HOST_AT(PF_AppSuite1, PF_IsRenderEngine, 48);
NERILUNE_HOST_AT(PF_AppSuite1, PF_DisposeAppProgressDialog, 112);
NERILUNE_HOST_SIZE(PF_EffectUISuite1, 8);
NERILUNE_HOST_SIZE(PF_ParamUtilsSuite3, 72);
NERILUNE_HOST_AT(PF_ParamUtilsSuite3, PF_GetKeyframeCount, 40);
NERILUNE_HOST_AT(PF_ParamUtilsSuite3, PF_KeyIndexToTime, 64);
NERILUNE_HOST_SIZE(PF_WorldSuite2, 24);
NERILUNE_HOST_AT(PF_WorldSuite2, PF_DisposeWorld, 8);
NERILUNE_HOST_AT(PF_WorldSuite2, PF_GetPixelFormat, 16);
NERILUNE_HOST_SIZE(PF_EffectCustomUISuite2, 16);
NERILUNE_HOST_AT(PF_EffectCustomUISuite2, PF_GetDrawingReference, 0);
NERILUNE_HOST_AT(PF_EffectCustomUISuite2, PF_GetContextAsyncManager, 8);
NERILUNE_HOST_SIZE(DRAWBOT_DrawbotSuite1, 16);
NERILUNE_HOST_AT(DRAWBOT_DrawbotSuite1, GetSurface, 8);
NERILUNE_HOST_SIZE(DRAWBOT_SupplierSuite1, 104);
NERILUNE_HOST_AT(DRAWBOT_SupplierSuite1, NewImageFromBuffer, 40);
// Slots 11 and 12 end the 13-slot table. Objects are reference counted, so a retained one needs a
// matching release.
NERILUNE_HOST_AT(DRAWBOT_SupplierSuite1, RetainObject, 88);
NERILUNE_HOST_AT(DRAWBOT_SupplierSuite1, ReleaseObject, 96);
NERILUNE_HOST_SIZE(DRAWBOT_SurfaceSuite2, 136);
NERILUNE_HOST_AT(DRAWBOT_SurfaceSuite2, PushStateStack, 0);
NERILUNE_HOST_AT(DRAWBOT_SurfaceSuite2, PopStateStack, 8);
NERILUNE_HOST_AT(DRAWBOT_SurfaceSuite2, Transform, 64);
NERILUNE_HOST_AT(DRAWBOT_SurfaceSuite2, DrawImage, 80);
NERILUNE_HOST_AT(DRAWBOT_SurfaceSuite2, SetInterpolationPolicy, 88);
NERILUNE_HOST_AT(DRAWBOT_SurfaceSuite2, GetTransformToScreenScale, 128);

// The emulated host's own suite: our layout, the same on every 64-bit build.
NERILUNE_HOST_SIZE(NeriluneTileReport, 24);
// One 4-byte field precedes rows, and together they fill 8 bytes, so the two 8-byte pattern sizes
// follow without padding.
NERILUNE_HOST_AT(NeriluneTileReport, rows, 4);
NERILUNE_HOST_AT(NeriluneTileReport, pattern_size_x, 8);
NERILUNE_HOST_AT(NeriluneTileReport, pattern_size_y, 16);
NERILUNE_HOST_SIZE(NeriluneTileSuite1, 16);
NERILUNE_HOST_AT(NeriluneTileSuite1, GetTilePeriod, 0);
NERILUNE_HOST_AT(NeriluneTileSuite1, ReportTile, 8);

// ---- constants whose values cross the boundary -----------------------------------------
static_assert(PF_Event_DRAW == 4 && PF_Event_ADJUST_CURSOR == 9 && PF_Event_KEYDOWN == 10 &&
                  PF_Event_MOUSE_EXITED == 11,
              "host layout: event ids");
static_assert(PF_PixelFormat_ARGB32 == 0x62677261 && PF_PixelFormat_ARGB64 == 0x36316561 &&
                  PF_PixelFormat_ARGB128 == 0x32336561,
              "host layout: pixel format words");

#undef NERILUNE_HOST_SIZE
#undef NERILUNE_HOST_AT
