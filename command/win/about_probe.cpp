/*
 * Tests a module's About box on Windows: the dialog template in its resources, the dialog as
 * shown, and the cases where none may appear. RunAboutProbe first gets the About text without a
 * window and uses its lines as the expected wording from then on. It then runs the dialog command
 * on its own thread while Watch, on a second one, finds, inspects and closes the dialog so that
 * the command can return. Check counts failures from both threads in g_failures, which decides the
 * exit code. Elsewhere the probe prints a message and returns 2.
 */
#include "command/win/about_probe.h"

#include <cstdio>

#ifndef _WIN32

namespace nerilune_command {

int RunAboutProbe(const std::string&, bool, bool, const std::string&, const std::string&, bool) {
  std::fprintf(stderr, "nerilune: the About dialog exists only in the Windows build\n");
  return 2;
}

}  // namespace nerilune_command

#else

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "effect/platform/win_services.h"
#include "emulated_host/host.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

// ---- reporting ---------------------------------------------------------------

std::atomic<int> g_failures{0};

// A failed check is counted and the run goes on, so one run can report several. Nothing is
// returned, so a caller that depends on the result tests it again itself.
void Check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) ++g_failures;
  std::printf("%s: %s%s%s\n", ok ? "ok" : "FAIL", what, detail.empty() ? "" : " - ", detail.c_str());
  // Flushed line by line so that results already reached are visible if the probe later hangs or
  // crashes.
  std::fflush(stdout);
}

// Lossy on purpose of comparison with ASCII text: each UTF-16 unit from 128 up becomes '?', so a
// surrogate pair gives two.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p; ++p) out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  return out;
}

// "0x", eight digits and the terminator take 11 of the 16 bytes, as unsigned long has 32 bits on
// Windows.
std::string Hex(unsigned long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", v);
  return buf;
}

// The result has at least one element: empty text gives one empty line, and text ending in '\r'
// gives an empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r') lines.emplace_back();
    else lines.back().push_back(c);
  }
  return lines;
}

// ---- the dialog template in the module's resources ----------------------------

struct TemplateReader {
  // The next unread byte; end is one past the last. Once a read fails, ok stays false, so a caller
  // can read several fields and test it afterwards.
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  template <typename T>
  T Get() {
    T v{};
    // Compares what is left rather than advancing first, so a short read leaves p where it was and
    // returns zero.
    if (end - p < static_cast<std::ptrdiff_t>(sizeof(T))) {
      ok = false;
      return v;
    }
    // Copied bytewise because a field need not be aligned for its type in memory.
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
  }
  // A string or an ordinal (0xFFFF and a number); ordinals come back as "#n".
  std::string SzOrOrd() {
    // The first word decides the form: 0xFFFF followed by 130 gives "#130", while a plain 0 is an
    // empty string and takes just these two bytes.
    const uint16_t first = Get<uint16_t>();
    if (first == 0xFFFF) return "#" + std::to_string(Get<uint16_t>());
    std::string s;
    // Also ends on a truncated template, since a failed Get returns 0 and clears ok.
    for (uint16_t c = first; ok && c != 0; c = Get<uint16_t>()) s.push_back(c < 128 ? static_cast<char>(c) : '?');
    return s;
  }
  // Counted from the start of the template, not from address zero: offset 30 moves to 32, and 32
  // stays. If this passes the end, the next Get finds too few bytes and fails.
  void AlignDword(const uint8_t* base) {
    while ((p - base) % 4 != 0) ++p;
  }
};

// One control as the template should describe it. Position and size are in dialog units, not
// pixels.
struct ExpectedItem {
  uint32_t id;
  const char* cls;  // as the template names it
  uint32_t style;
  int16_t x, y, cx, cy;
  std::string text;
};

// Opens the module as data, so none of its code runs here. A missing module or resource ends the
// function early, after the failure has been counted.
void CheckDialogTemplate(const std::string& module_path, const std::vector<std::string>& lines) {
  HMODULE module = LoadLibraryExA(module_path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  Check(module != nullptr, "module opens as a resource file");
  if (!module) return;
  // The language is part of the lookup: primary language 9 with sublanguage 1 in the bits above
  // gives 9 + 1024 = 1033.
  HRSRC res = FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(16001),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  Check(res != nullptr, "dialog resource 16001 in language 1033");
  if (!res) {
    FreeLibrary(module);
    return;
  }
  // Points into the mapped module and is valid only until FreeLibrary, which is why the module is
  // released last and strings are copied out.
  const uint8_t* base = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
  TemplateReader r{base, base + SizeofResource(module, res)};
  // The reader has no field names, so the order of the reads is the layout. Declarations in one
  // statement are initialised from left to right, which keeps that order.
  const uint16_t version = r.Get<uint16_t>(), signature = r.Get<uint16_t>();
  Check(version == 1 && signature == 0xFFFF, "extended dialog template");
  const uint32_t help = r.Get<uint32_t>(), ex_style = r.Get<uint32_t>(), style = r.Get<uint32_t>();
  const uint16_t items = r.Get<uint16_t>();
  const int16_t x = r.Get<int16_t>(), y = r.Get<int16_t>(), cx = r.Get<int16_t>(), cy = r.Get<int16_t>();
  Check(help == 0 && ex_style == 0x00010000 && style == 0x80C800C0,
        "dialog styles", Hex(style) + " ex " + Hex(ex_style));
  Check(items == 6 && x == 0 && y == 0 && cx == 310 && cy == 102, "dialog frame 0, 0, 310 x 102 with 6 controls");
  const std::string menu = r.SzOrOrd(), cls = r.SzOrOrd(), title = r.SzOrOrd();
  Check(menu.empty() && cls.empty() && title == "About", "no menu, no class, caption \"About\"");
  const uint16_t points = r.Get<uint16_t>(), weight = r.Get<uint16_t>();
  const uint8_t italic = r.Get<uint8_t>(), charset = r.Get<uint8_t>();
  const std::string face = r.SzOrOrd();
  Check(points == 8 && weight == 0 && italic == 0 && charset == DEFAULT_CHARSET && face == "Segoe UI",
        "font 8 point Segoe UI, weight 0, upright, default charset");

  const uint32_t stat = 0x50020000, button = 0x5001000B;
  // Listed in template order, because the loop pairs controls by position. A line the text lacks
  // is expected to be empty.
  const ExpectedItem expected[6] = {
      {1002, "STATIC", stat, 12, 9, 286, 14, lines.size() > 0 ? lines[0] : ""},
      {0xFFFFFFFF, "STATIC", stat, 12, 29, 286, 10, lines.size() > 1 ? lines[1] : ""},
      {0xFFFFFFFF, "STATIC", stat, 12, 42, 286, 10, lines.size() > 2 ? lines[2] : ""},
      {0xFFFFFFFF, "STATIC", stat, 12, 64, 286, 10, lines.size() > 3 ? lines[3] : ""},
      {1001, "BUTTON", button, 140, 82, 76, 12, "More"},
      {2, "BUTTON", button, 222, 82, 76, 12, "Close"}};
  // Stops once a read has failed, since later controls would only be compared with zeros.
  for (int i = 0; i < 6 && r.ok; ++i) {
    // Each control starts on a 4-byte boundary, but the string before it can end between two. The
    // first control needs this as well, coming after the font name.
    r.AlignDword(base);
    const uint32_t item_help = r.Get<uint32_t>(), item_ex = r.Get<uint32_t>(), item_style = r.Get<uint32_t>();
    const int16_t ix = r.Get<int16_t>(), iy = r.Get<int16_t>(), icx = r.Get<int16_t>(), icy = r.Get<int16_t>();
    const uint32_t id = r.Get<uint32_t>();
    std::string item_class = r.SzOrOrd();
    const std::string text = r.SzOrOrd();
    const uint16_t extra = r.Get<uint16_t>();
    // Skips the control's creation data, whose length was just read, to reach the next control.
    r.p += extra;
    // The predefined classes may be stored by name or by their ordinal.
    if (item_class == "#130") item_class = "STATIC";
    if (item_class == "#128") item_class = "BUTTON";
    const ExpectedItem& e = expected[i];
    const bool ok = item_help == 0 && item_ex == 0 && item_style == e.style && ix == e.x && iy == e.y &&
                    icx == e.cx && icy == e.cy && id == e.id && item_class == e.cls && text == e.text;
    // The id is printed as signed, so 0xFFFFFFFF appears as -1.
    Check(ok, ("control " + std::to_string(i + 1) + " \"" + e.text + "\"").c_str(),
          "id " + std::to_string(static_cast<int32_t>(id)) + " " + item_class + " " + Hex(item_style) + " \"" +
              text + "\"");
  }
  // Covers truncation only: bytes left after the last control are not looked at.
  Check(r.ok, "template read to its end");
  FreeLibrary(module);
}

// ---- the host's main window ------------------------------------------------------

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateMainWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &MainWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"NeriluneHostMainWindow";
  // The result is not tested here: without a usable class the window creation returns null, which
  // RunAboutProbe checks.
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Nerilune host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                100, 100, 1000, 700, nullptr, nullptr, wc.hInstance, nullptr);
  // Paints at once, as no message loop has run on this thread yet.
  if (window) UpdateWindow(window);
  return window;
}

// ---- the watcher ------------------------------------------------------------------

struct FindDialog {
  // Passed through EnumWindows as its LPARAM: owner goes in, found comes out and stays null when
  // nothing matches.
  HWND owner;
  HWND found;
};

BOOL CALLBACK FindDialogCallback(HWND window, LPARAM lparam) {
  FindDialog* f = reinterpret_cast<FindDialog*>(lparam);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  // #32770 is the system's class for dialogs and message boxes alike, so the owner is what singles
  // out the wanted one.
  if (std::wcscmp(cls, L"#32770") == 0 && GetWindow(window, GW_OWNER) == f->owner) {
    f->found = window;
    // Ends the enumeration at the first match. EnumWindows then returns FALSE too, so callers look
    // at found instead of its result.
    return FALSE;
  }
  return TRUE;
}

// The screen under the window's rectangle, as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::string& path) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copies from the screen rather than the window, so a dialog lying over it is in the picture.
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // GetDIBits requires that the bitmap is not selected into a device context.
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = w;
  info.biHeight = h;  // bottom-up, as BMP files store it
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
  const int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> pixels(static_cast<size_t>(row) * h);
  // At 24 bits there is no colour table, so the header alone can stand for a BITMAPINFO.
  const int got = GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // Tested after the clean-up, so the handles are released whether or not the rows were read.
  if (got != h) return false;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // Pixels follow the two headers directly: 14 + 40 = 54 bytes.
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(&file, sizeof(file), 1, f) == 1 && std::fwrite(&info, sizeof(info), 1, f) == 1 &&
            std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  // fclose comes first in the expression so that the file is closed even after a failed write; a
  // failure while flushing counts as well.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

struct ProbeSettings {
  // Filled in before the watcher thread starts and not changed afterwards, so both threads read it
  // without a lock. A null owner means the probe runs without a main window.
  HWND owner;
  std::vector<std::string> lines;  // the About text the module wrote without a dialog
  COLORREF background, text;
  // "button" or "caption"; with other text CloseDialog presses Escape.
  std::string close;
  std::string screenshot;
  bool click_more = false;
  std::string web_address;  // full form, as registration reported it
};

std::string WindowText(HWND window) {
  // Text beyond 255 characters is cut. For a window of this process the call sends a message, so
  // it waits for the dialog's thread to answer.
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return Narrow(text);
}

// Runs on the watcher thread while the dialog's own thread answers the messages sent here. It
// indexes four lines, which RunAboutProbe has made sure of.
void CheckOpenDialog(HWND dialog, const ProbeSettings& s) {
  Check(WindowText(dialog) == "About", "caption \"About\"", WindowText(dialog));
  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  const LONG ex_style = GetWindowLongW(dialog, GWL_EXSTYLE);
  // Only these bits are compared, as the system adds others to a live window. WS_CAPTION is two
  // bits, so a non-zero test would accept either of them alone.
  Check((style & (WS_POPUP | WS_CAPTION | WS_SYSMENU)) == (WS_POPUP | WS_CAPTION | WS_SYSMENU),
        "popup with caption and system menu", Hex(static_cast<unsigned long>(style)));
  Check((ex_style & WS_EX_CONTROLPARENT) != 0, "control parent");

  struct Want {
    int id;
    const wchar_t* cls;
    std::string text;
    bool owner_drawn;
  };
  const Want want[6] = {{1002, L"Static", s.lines[0], false}, {-1, L"Static", s.lines[1], false},
                        {-1, L"Static", s.lines[2], false},   {-1, L"Static", s.lines[3], false},
                        {1001, L"Button", "More", true},      {IDCANCEL, L"Button", "Close", true}};
  int count = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++count) {
    // Further controls are still counted, so a seventh fails the count check below rather than
    // reading past the table.
    if (count >= 6) continue;
    const Want& w = want[count];
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    // Sign-extends the low 16 bits, so an id of 0xFFFF or 0xFFFFFFFF compares equal to -1 while
    // 1002 stays 1002.
    const int id = static_cast<int>(static_cast<int16_t>(GetWindowLongPtrW(child, GWLP_ID) & 0xFFFF));
    const LONG child_style = GetWindowLongW(child, GWL_STYLE);
    bool ok = _wcsicmp(cls, w.cls) == 0 && id == w.id && WindowText(child) == w.text &&
              (child_style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE);
    // Button and static types are numbers in the low bits, not separate flags, so they are masked
    // out and compared whole.
    if (w.owner_drawn) {
      ok = ok && (child_style & BS_TYPEMASK) == BS_OWNERDRAW && (child_style & WS_TABSTOP);
    } else {
      ok = ok && (child_style & SS_TYPEMASK) == SS_LEFT && (child_style & WS_GROUP);
    }
    Check(ok, ("control \"" + w.text + "\"").c_str(),
          Narrow(cls) + " id " + std::to_string(id) + " style " + Hex(static_cast<unsigned long>(child_style)));
  }
  Check(count == 6, "six controls", std::to_string(count));

  // The title line: semi-bold and larger than the dialog's own font.
  LOGFONTW title{}, normal{};
  HFONT title_font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dialog, 1002), WM_GETFONT, 0, 0));
  HFONT dialog_font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  const bool fonts = title_font && dialog_font && GetObjectW(title_font, sizeof(title), &title) &&
                     GetObjectW(dialog_font, sizeof(normal), &normal);
  // Font heights are negative when they give the character height, so the sizes are compared
  // without their sign: -16 is larger than -12.
  Check(fonts && title.lfWeight == FW_SEMIBOLD && std::abs(title.lfHeight) > std::abs(normal.lfHeight),
        "semi-bold, larger title", "weight " + std::to_string(title.lfWeight) + ", height " +
                                       std::to_string(title.lfHeight) + " against " + std::to_string(normal.lfHeight));

  // The focus starts on Close.
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  // The focus belongs to the dialog's thread, and GetFocus would only report the calling one.
  Check(GetGUIThreadInfo(thread, &gui) && gui.hwndFocus == GetDlgItem(dialog, IDCANCEL), "focus on Close");

  // Centred on the owner (which lies well inside the work area).
  RECT d, o;
  GetWindowRect(dialog, &d);
  GetWindowRect(s.owner, &o);
  // With an owner from 100 to 1100 and a dialog 480 wide, the left edge belongs at (1200 - 480) /
  // 2 = 360.
  const int cx = (o.left + o.right - (d.right - d.left)) / 2;
  const int cy = (o.top + o.bottom - (d.bottom - d.top)) / 2;
  Check(d.left == cx && d.top == cy, "centred on the host window",
        std::to_string(d.left) + "," + std::to_string(d.top) + " for " + std::to_string(cx) + "," +
            std::to_string(cy));

  // The host's panel colours: background brush and static text colours.
  HDC dc = CreateCompatibleDC(nullptr);
  // Asks the dialog for its colours as a paint would, with a spare device context in place of the
  // screen.
  HBRUSH dialog_brush =
      reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                            reinterpret_cast<LPARAM>(dialog)));
  LOGBRUSH brush{};
  const bool brush_read = dialog_brush && GetObjectW(dialog_brush, sizeof(brush), &brush);
  Check(brush_read && brush.lbColor == s.background, "dialog background in the host's panel colour",
        Hex(brush.lbColor));
  HBRUSH static_brush = reinterpret_cast<HBRUSH>(SendMessageW(
      dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1002))));
  // The handler for static controls sets its colours on the context it was given, so they are read
  // back from there before it is deleted.
  const COLORREF text_color = GetTextColor(dc), back_color = GetBkColor(dc);
  Check(static_brush == dialog_brush && text_color == s.text && back_color == s.background,
        "static text in the host's text colour", Hex(text_color) + " on " + Hex(back_color));
  DeleteDC(dc);
}

struct FindOwned {
  HWND owner;
  HWND found;
};

BOOL CALLBACK FindOwnedChildText(HWND window, LPARAM lparam) {
  std::string* text = reinterpret_cast<std::string*>(lparam);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (_wcsicmp(cls, L"Static") == 0) {
    const std::string t = WindowText(window);
    // A message box can hold an icon as well as its text, both of class Static; keeping the
    // longest text picks the message.
    if (t.size() > text->size()) *text = t;
  }
  return TRUE;
}

// "More" where no browser can open the address: the dialog must say where
// to go instead. Finds that message box, checks and dismisses it.
void ClickMore(HWND dialog, const ProbeSettings& s) {
  // Posted, not sent: the click opens a message box that stays until it is dismissed below, so a
  // sent click would block this thread first.
  PostMessageW(GetDlgItem(dialog, 1001), BM_CLICK, 0, 0);
  // The message box is owned by the About dialog, so the same search works with the dialog as
  // owner.
  FindDialog box{dialog, nullptr};
  // Waits for about 10 seconds, 500 tries of 20 ms.
  for (int tries = 0; tries < 500 && !box.found; ++tries) {
    EnumWindows(&FindDialogCallback, reinterpret_cast<LPARAM>(&box));
    if (!box.found || !IsWindowVisible(box.found)) {
      // A box that exists but is not visible yet is dropped, which keeps the loop searching.
      box.found = nullptr;
      Sleep(20);
    }
  }
  Check(box.found != nullptr, "\"More\" without a browser shows where to go");
  if (!box.found) return;
  std::string text;
  EnumChildWindows(box.found, &FindOwnedChildText, reinterpret_cast<LPARAM>(&text));
  const std::string expected = "Please open " + s.web_address + " in your browser.";
  Check(WindowText(box.found) == "Nerilune" && text == expected, "message and caption", text);
  // Acts as a press of OK without having to find the button.
  PostMessageW(box.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  for (int wait = 0; wait < 500 && IsWindow(box.found); ++wait) Sleep(10);
  Check(!IsWindow(box.found) && IsWindow(dialog), "message closed, About box still open");
}

// Only posts messages and returns before the dialog has reacted; Watch waits for the window to go.
void CloseDialog(HWND dialog, const std::string& how) {
  if (how == "button") {
    PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  } else if (how == "caption") {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else {
    // Escape goes to the control with the focus, as a key press would.
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui);
    HWND target = gui.hwndFocus ? gui.hwndFocus : dialog;
    // The last argument carries repeat count 1 and scan code 1; the release also sets the two top
    // bits, as a real key-up does. Posting takes the key through the dialog's message loop, which
    // turns Escape into Cancel.
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
  }
}

// Looks for the dialog until the command has returned; checks and closes
// whatever it finds. Returns whether a dialog was seen.
bool Watch(const ProbeSettings& s, const std::atomic<bool>& command_done, bool inspect) {
  bool seen = false;
  // Bounded: a dialog that never shows and a command that never returns
  // end the probe rather than hanging the tests.
  for (int tries = 0; tries < 3000 && !command_done.load(); ++tries) {
    FindDialog f{s.owner, nullptr};
    EnumWindows(&FindDialogCallback, reinterpret_cast<LPARAM>(&f));
    if (!f.found || !IsWindowVisible(f.found)) {
      Sleep(20);
      continue;
    }
    // Set even when no inspection is wanted: an unexpected dialog is closed like any other, and
    // RunAboutProbe reports that it appeared.
    seen = true;
    Sleep(300);  // let it paint before it is looked at
    if (inspect) {
      CheckOpenDialog(f.found, s);
      if (!s.screenshot.empty()) {
        RedrawWindow(f.found, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(300);
        // The host window with the dialog over it.
        Check(SaveScreenshot(s.owner, s.screenshot), "screenshot saved", s.screenshot);
      }
      // Comes after the screenshot, so the message box is not in it, and before closing, since it
      // needs the dialog open.
      if (s.click_more) ClickMore(f.found, s);
    }
    CloseDialog(f.found, s.close);
    for (int wait = 0; wait < 500 && IsWindow(f.found); ++wait) Sleep(10);
    Check(!IsWindow(f.found), ("closed with " + s.close).c_str());
    if (IsWindow(f.found)) {
      // Not closed the user's way: end it anyway so the command returns.
      PostMessageW(f.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      for (int wait = 0; wait < 500 && IsWindow(f.found); ++wait) Sleep(10);
    }
  }
  return seen;
}

}  // namespace

int RunAboutProbe(const std::string& module_path, bool render_engine, bool no_window,
                  const std::string& close, const std::string& screenshot_path, bool click_more) {
  Host host;
  std::string error;
  if (!host.Open(module_path, &error)) {
    std::fprintf(stderr, "nerilune: %s\n", error.c_str());
    return 1;
  }
  // The panel colours this host reports, in 16 bits per channel.
  host.SetAppColor(PF_App_Color_PANEL_BACKGROUND, PF_App_Color{0x3030, 0x2B2B, 0x2626});
  // Each 16-bit channel repeats one byte, so 0xE0E0 corresponds to the 8-bit 0xE0 that the live
  // dialog is compared with.
  host.SetAppColor(PF_App_Color_TEXT, PF_App_Color{0xE0E0, 0xD0D0, 0xC0C0});

  // First the text the module writes when the host has no window.
  std::string text;
  // Has to come before SetMainWindow, so that the module returns its text.
  host.About(PF_Cmd_ABOUT, &text);
  ProbeSettings s;
  s.lines = SplitLines(text);
  std::string shown = text;
  // A raw '\r' would make a console write the lines over each other.
  for (char& c : shown) c = c == '\r' ? '|' : c;
  // The third line is not tested against fixed wording; it is taken as the module wrote it and
  // expected again in the dialog.
  Check(s.lines.size() == 4 && s.lines[0] == "Nerilune" && s.lines[1] == "made by Tavoric" &&
            s.lines[3] == "Version 1.0.0",
        "About text without a window (lines joined by carriage returns)", shown);
  // The dialog checks index four lines, so nothing further can run without them.
  if (s.lines.size() != 4) return 1;
  CheckDialogTemplate(module_path, s.lines);

  s.owner = no_window ? nullptr : CreateMainWindow();
  Check(no_window || s.owner != nullptr, "host main window created");
  s.background = RGB(0x30, 0x2B, 0x26);
  s.text = RGB(0xE0, 0xD0, 0xC0);
  s.close = close;
  s.screenshot = screenshot_path;
  s.click_more = click_more;
  s.web_address = host.registration().support_url;
  host.SetMainWindow(s.owner);
  host.SetRenderEngine(render_engine);
  // Leaves only the dialog command's acquires and releases in the balance checked at the end.
  host.ResetCounters();

  std::atomic<bool> done{false};
  bool seen = false;
  // A dialog needs both an interactive host and a main window; either one missing means the text
  // should come back instead.
  const bool expect_dialog = !render_engine && !no_window;
  // Started before the command, which does not return while its dialog is open. The lambda borrows
  // local variables, which is sound because the thread is joined in this function.
  std::thread watcher([&] { seen = Watch(s, done, expect_dialog); });
  std::string message;
  const PF_Err err = host.About(PF_Cmd_DO_DIALOG, &message);
  // Set before the join; otherwise the watcher would go on looking until its tries ran out.
  done = true;
  watcher.join();

  Check(err == PF_Err_NONE, "PF_Cmd_DO_DIALOG returns 0", std::to_string(err));
  if (expect_dialog) {
    Check(seen, "the dialog was shown");
    Check(message.empty(), "return_msg emptied after the dialog", message);
  } else {
    Check(!seen, render_engine ? "no dialog for a render engine" : "no dialog without a main window");
    Check(message == text, "return_msg keeps the About text");
  }
  const HostCounters c = host.counters();
  Check(c.Balanced(), "every suite released", std::to_string(c.TotalAcquires()) + " acquires, " +
                                                  std::to_string(c.TotalReleases()) + " releases");
  // Destroyed on the thread that created it, as Windows requires.
  if (s.owner) DestroyWindow(s.owner);
  std::printf("%s\n", g_failures == 0 ? "about probe passed" : "about probe FAILED");
  // The watcher has been joined by now, so the count is final.
  return g_failures == 0 ? 0 : 1;
}

}  // namespace nerilune_command

#endif
