// PF_Cmd_ABOUT and PF_Cmd_DO_DIALOG. The text always goes into return_msg
// first; when the host has a main window the effect shows its own dialog
// in the host's panel colours instead and empties return_msg, so the host
// does not show the text a second time. A render engine has no one to show
// a dialog to, and this build on Linux has no dialog at all: both leave the
// text for the host.
#include "effect/ui/about_box.h"

#include <cstring>

#include "effect/ui/about_layout.h"

#ifdef _WIN32
#include "effect/platform/win_services.h"
#include "effect/resources/resource_ids.h"
#include "effect/ui/about_dialog.h"

// The module's own base address is its instance handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;
#endif

namespace {

// The four lines joined by carriage returns, cut to fit return_msg.
void WriteAboutText(const AboutInfo& info, A_char* out, size_t capacity) {
  const char* lines[] = {info.display_name, info.maker_line, info.web_display, info.version_line};
  size_t n = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0 && n + 1 < capacity) out[n++] = '\r';
    const char* line = lines[i] ? lines[i] : "";
    for (size_t k = 0; line[k] != '\0' && n + 1 < capacity; ++k) out[n++] = line[k];
  }
  out[n] = '\0';
}

#ifdef _WIN32
// UTF-8 to UTF-16, cut to fit (the dialog's strings are short).
void Widen(const char* text, wchar_t* out, int capacity) {
  out[0] = L'\0';
  if (!text) return;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, capacity);
  if (n <= 0) out[0] = L'\0';
  out[capacity - 1] = L'\0';
}

// Shows the dialog; true when it was shown (and so ended by the user).
bool ShowAboutDialog(HWND owner, const PF_AppSuite1* app, const AboutInfo& info) {
  wchar_t web_address[512];
  wchar_t caption[64];
  Widen(info.web_address, web_address, 512);
  Widen(info.display_name, caption, 64);

  AboutDialogState state;
  std::memset(&state, 0, sizeof(state));
  state.background = HostPanelColor(app, PF_App_Color_PANEL_BACKGROUND, kAboutFallbackBackground);
  state.text = HostPanelColor(app, PF_App_Color_TEXT, kAboutFallbackText);
  state.web_address = web_address;
  state.caption = caption;
  state.background_brush = CreateSolidBrush(state.background);
  if (!state.background_brush) return false;

  const INT_PTR result =
      DialogBoxParamW(reinterpret_cast<HINSTANCE>(&__ImageBase), MAKEINTRESOURCEW(IDD_ABOUT),
                      owner, &AboutDialogProc, reinterpret_cast<LPARAM>(&state));
  if (state.title_font) DeleteObject(state.title_font);
  DeleteObject(state.background_brush);
  return result != -1;
}
#endif

}  // namespace

PF_Err AboutCommand(PF_InData* in_data, PF_OutData* out_data, const AboutInfo& info) {
  if (!out_data) return PF_Err_NONE;
  WriteAboutText(info, out_data->return_msg, sizeof(out_data->return_msg));
  if (!in_data) return PF_Err_NONE;

  // The App suite, when the host has one: it says whether this is a render
  // engine and gives the panel colours.
  SPBasicSuite* basic = in_data->pica_basicP;
  const PF_AppSuite1* app = nullptr;
  bool app_granted = false;
  if (basic && basic->AcquireSuite) {
    const void* table = nullptr;
    if (basic->AcquireSuite(kPFAppSuite, kPFAppSuiteVersion1, &table) == 0) {
      app_granted = true;
      app = static_cast<const PF_AppSuite1*>(table);
    }
  }

  bool render_engine = false;
  if (app && app->PF_IsRenderEngine) {
    PF_Boolean flag = 0;
    render_engine = app->PF_IsRenderEngine(&flag) == PF_Err_NONE && flag != 0;
  }

  if (!render_engine) {
    void* window = nullptr;
    const bool have_window = in_data->utils && in_data->utils->get_platform_data &&
                             in_data->utils->get_platform_data(in_data->effect_ref,
                                                               PF_PlatData_MAIN_WND,
                                                               &window) == PF_Err_NONE &&
                             window != nullptr;
#ifdef _WIN32
    HWND owner = static_cast<HWND>(window);
    if (have_window && IsWindow(owner) && ShowAboutDialog(owner, app, info)) {
      out_data->return_msg[0] = '\0';
    }
#else
    // No dialog here: whatever the host answered, it shows the text itself.
    (void)have_window;
#endif
  }

  // A grant without a table is still released, keeping the host's count
  // of users balanced.
  if (app_granted && basic->ReleaseSuite) basic->ReleaseSuite(kPFAppSuite, kPFAppSuiteVersion1);
  return PF_Err_NONE;
}
