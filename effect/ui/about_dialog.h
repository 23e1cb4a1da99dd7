// The effect's own modal About dialog (Windows only): the state the About
// command hands to the dialog, and the dialog procedure.
#pragma once

#ifdef _WIN32
#include "effect/platform/win_services.h"

struct AboutDialogState {
  COLORREF background;       // panel background colour
  COLORREF text;             // colour of the static lines
  HBRUSH background_brush;   // made and deleted by the command handler
  HFONT title_font;          // made by the dialog, deleted by the handler; null at first
  const wchar_t* web_address;  // full form, opened by "More"
  const wchar_t* caption;      // of the message shown when it cannot be opened
};

// Finds its AboutDialogState in the dialog's DWLP_USER slot (stored there
// from the creation parameter at WM_INITDIALOG).
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
#endif
