// The About dialog (resource IDD_ABOUT): the host's panel colours, a
// semi-bold title, two owner-drawn flat buttons scaled with the DPI, and
// placement over the owner window inside its monitor's work area. Windows
// only; the arithmetic lives in about_layout.cpp where it can be tested
// everywhere.
#ifdef _WIN32
#include "effect/ui/about_dialog.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "effect/resources/resource_ids.h"
#include "effect/ui/about_layout.h"

static_assert(kItemSelected == ODS_SELECTED && kItemDisabled == ODS_DISABLED &&
                  kItemFocus == ODS_FOCUS && kItemNoFocusRect == ODS_NOFOCUSRECT,
              "owner-draw states");

namespace {

AboutDialogState* StateOf(HWND dialog) {
  return reinterpret_cast<AboutDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

AboutRect ToAboutRect(const RECT& r) { return AboutRect{r.left, r.top, r.right, r.bottom}; }

// The title line one step larger and semi-bold; left in the dialog's font
// when that cannot be read.
void MakeTitleFont(HWND dialog, AboutDialogState* state) {
  HFONT dialog_font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  if (!dialog_font) return;
  LOGFONTW font;
  std::memset(&font, 0, sizeof(font));
  if (GetObjectW(dialog_font, sizeof(font), &font) == 0) return;
  font.lfWeight = FW_SEMIBOLD;
  font.lfHeight = MulDiv(font.lfHeight, 10, 8);
  state->title_font = CreateFontIndirectW(&font);
  if (state->title_font) {
    SendDlgItemMessageW(dialog, IDC_ABOUT_TITLE, WM_SETFONT,
                        reinterpret_cast<WPARAM>(state->title_font), TRUE);
  }
}

// Centred on the owner, inside the owner monitor's work area.
void PlaceOverOwner(HWND dialog) {
  RECT dialog_rect, owner_rect;
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (!GetWindowRect(dialog, &dialog_rect) || !owner || !GetWindowRect(owner, &owner_rect)) return;
  MONITORINFO monitor;
  std::memset(&monitor, 0, sizeof(monitor));
  monitor.cbSize = sizeof(monitor);
  // Without the monitor's work area the dialog stays where the system put
  // it, rather than being pushed into the corner of an empty rectangle.
  if (!GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const AboutPoint at = PlaceAboutDialog(ToAboutRect(dialog_rect), ToAboutRect(owner_rect),
                                         ToAboutRect(monitor.rcWork));
  SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR InitDialog(HWND dialog, LPARAM lparam) {
  SetWindowLongPtrW(dialog, DWLP_USER, lparam);
  AboutDialogState* state = reinterpret_cast<AboutDialogState*>(lparam);
  if (state) MakeTitleFont(dialog, state);
  PlaceOverOwner(dialog);
  SetFocus(GetDlgItem(dialog, IDCANCEL));
  // Keyboard cues stay hidden until the user uses the keyboard.
  SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  return FALSE;  // the focus has been set
}

// A flat rounded button in the panel's colours.
INT_PTR DrawButton(const AboutDialogState& state, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const int saved = SaveDC(dc);
  int dpi = static_cast<int>(GetDpiForWindow(item.hwndItem));
  if (dpi <= 0) dpi = 96;

  if (HBRUSH background = CreateSolidBrush(state.background)) {
    FillRect(dc, &item.rcItem, background);
    DeleteObject(background);
  }

  const ButtonFrame frame = ButtonFrameForDpi(dpi);
  HBRUSH fill = CreateSolidBrush(ButtonFillColor(item.itemState));
  HPEN pen = CreatePen(PS_SOLID, frame.pen, ButtonOutlineColor(item.itemState));
  HGDIOBJ old_pen = pen ? SelectObject(dc, pen) : nullptr;
  HGDIOBJ old_brush = fill ? SelectObject(dc, fill) : nullptr;
  RoundRect(dc, item.rcItem.left + frame.inset, item.rcItem.top + frame.inset,
            item.rcItem.right - frame.inset, item.rcItem.bottom - frame.inset, frame.corner,
            frame.corner);
  if (old_pen) SelectObject(dc, old_pen);
  if (old_brush) SelectObject(dc, old_brush);
  if (pen) DeleteObject(pen);
  if (fill) DeleteObject(fill);

  if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0))) {
    SelectObject(dc, font);
  }
  wchar_t text[64];
  const int length = GetWindowTextW(item.hwndItem, text, 64);
  SetTextCharacterExtra(dc, 0);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ButtonTextColor(item.itemState));
  RECT text_rect = item.rcItem;
  DrawTextW(dc, text, length > 0 ? length : 0, &text_rect,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  RestoreDC(dc, saved);
  return TRUE;
}

// "More": the maker's site in the browser, or where to find it when no
// browser opens.
void OpenWebAddress(HWND dialog, const AboutDialogState& state) {
  const HINSTANCE result =
      ShellExecuteW(dialog, L"open", state.web_address, nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) > 32) return;
  wchar_t message[640];
  std::swprintf(message, sizeof(message) / sizeof(message[0]), L"Please open %ls in your browser.",
                state.web_address);
  MessageBoxW(dialog, message, state.caption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) return InitDialog(dialog, lparam);
  AboutDialogState* state = StateOf(dialog);
  if (!state) return FALSE;
  switch (message) {
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(state->background_brush);
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, state->text);
      SetBkColor(dc, state->background);
      return reinterpret_cast<INT_PTR>(state->background_brush);
    }
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (!item || (item->CtlID != IDC_ABOUT_MORE && item->CtlID != IDCANCEL)) return FALSE;
      return DrawButton(*state, *item);
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_ABOUT_MORE:
          if (HIWORD(wparam) != BN_CLICKED) return FALSE;
          OpenWebAddress(dialog, *state);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}
#endif
