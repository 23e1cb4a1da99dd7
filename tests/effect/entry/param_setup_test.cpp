// Parameter set-up through the module: every definition against the table,
// the options button, the drawing registration, and each way it can fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/effect/entry/fake_host.h"
#include "tests/effect/entry/module_loader.h"
#include "tests/effect/entry/param_table.h"

namespace {

using fake::ExpectedParam;
using fake::FakeHost;
using fake::kExpectedParams;
using fake::RunCommand;

// A count that set-up cannot produce, so finding it afterwards proves num_params was not written.
constexpr A_long kUntouched = -7;

// Plants the marker and then sends the command. Failures and missing suites must be arranged on
// the host before this call.
PF_Err RunSetup(FakeHost& host) {
  host.out_data.num_params = kUntouched;
  return RunCommand(PF_Cmd_PARAMS_SETUP, &host.in_data, &host.out_data, nullptr);
}

// The 32-byte name: the text, then zero bytes to the end.
void ExpectName(const PF_ParamDef& def, const char* name) {
  const size_t n = std::strlen(name);
  const A_char* field = def.name_do_not_use_directly;
  // strnlen stops at the field's size, so a name without a terminator cannot make the read run
  // past it.
  EXPECT_EQ(std::string(field, strnlen(field, sizeof(def.name_do_not_use_directly))), name);
  // Starts at the terminator: for "Cells" bytes 5 to 31 must be zero, and for the empty name of a
  // group end all 32.
  for (size_t i = n; i < sizeof(def.name_do_not_use_directly); ++i) EXPECT_EQ(field[i], 0) << "byte " << i;
}

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// Checks the fields common to all types first, then the union member that belongs to the type.
// Reading another member would interpret the same bytes wrongly.
void ExpectDefinition(const PF_ParamDef& def, const ExpectedParam& want) {
  // Puts the row's index and name into every failure message below, since the same checks run for
  // 28 rows.
  SCOPED_TRACE(std::string("index ") + std::to_string(want.index) + " \"" + want.name + "\"");
  EXPECT_EQ(def.uu.id, want.id);
  EXPECT_EQ(def.param_type, want.type);
  ExpectName(def, want.name);
  EXPECT_EQ(def.flags, want.type == PF_Param_ANGLE ? PF_ParamFlag_START_COLLAPSED : 0);
  EXPECT_EQ(def.unused, 0);
  // Only the banner row has a control of its own, so any other row with a size or UI flag is an
  // error.
  if (want.type == PF_Param_NO_DATA) {
    EXPECT_EQ(def.ui_flags, PF_PUI_CONTROL);
    EXPECT_EQ(def.ui_width, 240);
    EXPECT_EQ(def.ui_height, 60);
  } else {
    EXPECT_EQ(def.ui_flags, 0);
    EXPECT_EQ(def.ui_width, 0);
    EXPECT_EQ(def.ui_height, 0);
  }
  switch (want.type) {
    case PF_Param_FLOAT_SLIDER: {
      const PF_FloatSliderDef& fs = def.u.fs_d;
      EXPECT_EQ(fs.value, want.dephault);
      // The table value is narrowed to float first, so both sides of the exact comparison have the
      // same precision.
      EXPECT_EQ(fs.dephault, static_cast<float>(want.dephault));
      EXPECT_EQ(fs.valid_min, want.valid_min);
      EXPECT_EQ(fs.valid_max, want.valid_max);
      EXPECT_EQ(fs.slider_min, want.slider_min);
      EXPECT_EQ(fs.slider_max, want.slider_max);
      EXPECT_EQ(fs.precision, want.precision);
      EXPECT_EQ(fs.display_flags, 0);
      EXPECT_EQ(fs.fs_flags, 0u);
      // The f suffix matters: 0.05 as a double is not equal to 0.05f.
      EXPECT_EQ(fs.curve_tolerance, 0.05f);
      EXPECT_EQ(fs.phase, 0.0);
      EXPECT_EQ(fs.useExponent, 0);
      EXPECT_EQ(fs.exponent, 0.0f);
      EXPECT_TRUE(AllZero(fs.value_desc, sizeof(fs.value_desc)));
      break;
    }
    case PF_Param_SLIDER: {
      // The limits are written out here because "Random Seed" is the table's only integer slider.
      // A second one with other limits would need these checks to use the row's values.
      const PF_SliderDef& sd = def.u.sd;
      EXPECT_EQ(sd.value, 0);
      EXPECT_EQ(sd.dephault, 0);
      EXPECT_EQ(sd.valid_min, 0);
      EXPECT_EQ(sd.valid_max, 10000);
      EXPECT_EQ(sd.slider_min, 0);
      EXPECT_EQ(sd.slider_max, 1000);
      EXPECT_TRUE(AllZero(sd.value_str, sizeof(sd.value_str)));
      EXPECT_TRUE(AllZero(sd.value_desc, sizeof(sd.value_desc)));
      break;
    }
    case PF_Param_POINT:
      // Points are 16.16 fixed-point numbers: 0x0032 in the upper half is 50, and the lower half
      // is a zero fraction.
      EXPECT_EQ(def.u.td.x_value, 0x00320000);
      EXPECT_EQ(def.u.td.y_value, 0x00320000);
      EXPECT_EQ(def.u.td.x_dephault, 0x00320000);
      EXPECT_EQ(def.u.td.y_dephault, 0x00320000);
      EXPECT_EQ(def.u.td.restrict_bounds, 0);
      break;
    case PF_Param_COLOR:
      // The current value and the default must both hold the row's colour, so one loop checks the
      // two.
      for (const PF_Pixel& px : {def.u.cd.value, def.u.cd.dephault}) {
        EXPECT_EQ(px.alpha, want.color.alpha);
        EXPECT_EQ(px.red, want.color.red);
        EXPECT_EQ(px.green, want.color.green);
        EXPECT_EQ(px.blue, want.color.blue);
      }
      break;
    case PF_Param_POPUP:
      // Popup choices count from 1, so 1 selects "Full Pattern". The count of 3 must agree with
      // the names separated by bars below.
      EXPECT_EQ(def.u.pd.value, 1);
      EXPECT_EQ(def.u.pd.dephault, 1);
      EXPECT_EQ(def.u.pd.num_choices, 3);
      // A failed assertion leaves only this helper; the calling test goes on with the next row.
      ASSERT_NE(def.u.pd.u.namesptr, nullptr);
      EXPECT_STREQ(def.u.pd.u.namesptr, "Full Pattern|Lines Only|Height Map");
      break;
    default:  // angles (values 0), groups and the banner row: no value at all
      EXPECT_TRUE(AllZero(&def.u, sizeof(def.u)));
      break;
  }
}

TEST(ParamSetup, DeclaresAllParametersExactlyAsTheTableSays) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  ASSERT_EQ(RunSetup(host), PF_Err_NONE);
  // Must be fatal, because the loop indexes the recorded definitions up to 27.
  ASSERT_EQ(host.added.size(), 28u);
  for (size_t i = 0; i < 28; ++i) {
    EXPECT_EQ(host.add_param_indices[i], -1);  // appended
    ExpectDefinition(host.added[i], kExpectedParams[i]);
  }
  // One more than the 28 added, because the host's input layer takes index 0 and is counted as
  // well.
  EXPECT_EQ(host.out_data.num_params, 29);
}

TEST(ParamSetup, OnlyEvolutionSpeedHasANegativeValidMinimum) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  ASSERT_EQ(RunSetup(host), PF_Err_NONE);
  for (const PF_ParamDef& def : host.added) {
    if (def.param_type != PF_Param_FLOAT_SLIDER) continue;
    // Comparing two truth values checks both directions: "Evolution Speed" must go below zero (its
    // minimum is -200) and no other float slider may.
    EXPECT_EQ(def.u.fs_d.valid_min < 0, std::string(def.name_do_not_use_directly) == "Evolution Speed")
        << def.name_do_not_use_directly;
  }
}

TEST(ParamSetup, NamesTheOptionsButtonAndRegistersForEffectDrawing) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  ASSERT_EQ(RunSetup(host), PF_Err_NONE);
  ASSERT_EQ(host.options_button_names.size(), 1u);
  EXPECT_EQ(host.options_button_names[0], "About...");
  EXPECT_EQ(host.register_ui_calls, 1);
  PF_CustomUIInfo expected;
  // The whole struct is compared, so everything but the event mask has to be zero.
  std::memset(&expected, 0, sizeof(expected));
  expected.events = PF_CustomEFlag_EFFECT;
  EXPECT_EQ(std::memcmp(&host.registered_ui, &expected, sizeof(expected)), 0);
  ASSERT_EQ(host.acquired.size(), 1u);
  EXPECT_EQ(host.acquired[0], (fake::SuiteCall{"PF Effect UI Suite", 1}));
  // Equal lists mean the same suite and version was given back, not merely the same number of
  // suites.
  EXPECT_EQ(host.released, host.acquired);
}

TEST(ParamSetup, FailingAtCellSizeStopsAfterSixParameters) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  // Calls count from 1 and the first adds index 1, so call number and table index agree. The six
  // definitions before it stay recorded.
  host.add_param_fail_call = 7;  // index 7, "Cell Size"
  host.add_param_fail_code = PF_Err_OUT_OF_MEMORY;
  EXPECT_EQ(RunSetup(host), PF_Err_OUT_OF_MEMORY);
  ASSERT_EQ(host.added.size(), 6u);
  EXPECT_STREQ(host.added.back().name_do_not_use_directly, "Cells");
  // The count is written only once every parameter has been added, so an early failure leaves the
  // marker in place.
  EXPECT_EQ(host.out_data.num_params, kUntouched);
  EXPECT_TRUE(host.options_button_names.empty());
  EXPECT_EQ(host.register_ui_calls, 0);
  EXPECT_TRUE(host.acquired.empty());
}

TEST(ParamSetup, FailingAtTheLastParameterReturnsItsCode) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  // The boundary case: 27 definitions succeed, yet the count must still not be written.
  host.add_param_fail_call = 28;
  host.add_param_fail_code = PF_Err_UNRECOGNIZED_PARAM_TYPE;
  EXPECT_EQ(RunSetup(host), PF_Err_UNRECOGNIZED_PARAM_TYPE);
  EXPECT_EQ(host.added.size(), 27u);
  EXPECT_EQ(host.out_data.num_params, kUntouched);
}

TEST(ParamSetup, WithoutTheEffectUiSuiteFailsAfterAllParameters) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  host.RemoveSuite(kPFEffectUISuite);
  EXPECT_EQ(RunSetup(host), PF_Err_INVALID_CALLBACK);
  EXPECT_EQ(host.added.size(), 28u);
  // The suite is needed only after the count is stored, so this failure still leaves 29 behind.
  EXPECT_EQ(host.out_data.num_params, 29);
  EXPECT_EQ(host.register_ui_calls, 0);
  EXPECT_TRUE(host.released.empty());
}

TEST(ParamSetup, AnEffectUiSuiteWithoutTableIsNotReleased) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  // The acquire call itself succeeds here but yields no table. Set-up treats that as a missing
  // suite and makes no release call, which the counts below pin down.
  host.suites[kPFEffectUISuite].null_table = true;
  EXPECT_EQ(RunSetup(host), PF_Err_INVALID_CALLBACK);
  EXPECT_EQ(host.out_data.num_params, 29);
  EXPECT_EQ(host.acquired.size(), 1u);
  EXPECT_TRUE(host.released.empty());
  EXPECT_EQ(host.register_ui_calls, 0);
}

TEST(ParamSetup, WithoutRegisterUiFailsAfterNamingTheButton) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  // The missing callback shows up only after the button has been named, so the name is recorded
  // and the suite must still be released.
  host.in_data.inter.register_ui = nullptr;
  EXPECT_EQ(RunSetup(host), PF_Err_INVALID_CALLBACK);
  EXPECT_EQ(host.out_data.num_params, 29);
  EXPECT_EQ(host.options_button_names.size(), 1u);
  EXPECT_EQ(host.released, host.acquired);
  EXPECT_EQ(host.released.size(), 1u);
}

TEST(ParamSetup, RegisterUiResultIsTheResult) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  // The host's code has to come back unchanged, and the suite is released on this path too.
  host.register_ui_result = PF_Err_BAD_CALLBACK_PARAM;
  EXPECT_EQ(RunSetup(host), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.released.size(), 1u);
}

TEST(ParamSetup, FailingOptionsButtonSkipsRegistration) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  // An error from the button ends set-up before drawing is registered, but not before the suite is
  // given back.
  host.options_button_result = PF_Err_INTERNAL_STRUCT_DAMAGED;
  EXPECT_EQ(RunSetup(host), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(host.register_ui_calls, 0);
  EXPECT_EQ(host.released, host.acquired);
  EXPECT_EQ(host.released.size(), 1u);
}

}  // namespace
