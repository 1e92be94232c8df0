// Drives the installer's skinned windows from another process as a user
// would: the windows are found by their class, and a click is the pointer
// moved onto the control and the button pressed and let go there. The
// installer's controls are no native windows, so their places are the skins'
// (at 100 % scale, in client coordinates of the window that holds them); a
// window at another DPI has them where its scale puts them, and the helpers
// below take them there. The scale is read from the window's width against
// its skin's: Wine answers GetDpiForWindow about another process's
// per-monitor window with 96 whatever that window's DPI.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

namespace window_input {

// The main window (zephri_install_ui.xml): the start card's row, the custom
// card's options, and the title bar's close button.
inline constexpr wchar_t kMainWindowClass[] = L"zephris_install";
inline constexpr LONG kMainWindowWidth = 664;  // the skin's, on every card
inline constexpr POINT kAuthorizeOption{40, 438};
inline constexpr POINT kExpandButton{530, 439};
inline constexpr POINT kInstallButton{332, 305};  // the complete button stands in its place
inline constexpr POINT kStartMenuOption{40, 546};
inline constexpr POINT kDesktopLinkOption{192, 546};
inline constexpr POINT kAutoStartOption{358, 546};
inline constexpr POINT kCloseButton{646, 24};

// The message box (zephri_install_messagebox.xml) with both buttons.
inline constexpr wchar_t kMessageBoxClass[] = L"zephris_install_messagebox";
inline constexpr LONG kMessageBoxWidth = 464;
inline constexpr POINT kBoxConfirmButton{272, 184};
inline constexpr POINT kBoxCancelButton{392, 184};
inline constexpr POINT kBoxCloseButton{440, 24};

// `at` of the skin (100 %) in client pixels of `window` at its scale (its
// client width over its skin's), rounded to nearest as the toolkit rounds;
// unchanged for a window of another class.
POINT AtWindowScale(HWND window, POINT at);

// A visible top-level window of the class; of that process only when
// `process_id` is not 0.
HWND FindVisibleWindow(const wchar_t* window_class, DWORD process_id = 0);

// `client` below is a place of the skin, at 100 %.
// Waits until a click at `client` of the window would reach the control
// there: the window is visible and enabled (a window under a modal box is
// not), it is the window at that place of the screen, its thread is back in
// its message loop, and what it shows there has stopped changing (its first
// frames, or a box's, are on the screen). False when that does not happen
// within `limit`.
bool WaitUntilClickable(HWND window, POINT client, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Clicks `client` of the window as a user would, each step waiting for what
// it must cause, for at most `limit`: the window comes to the foreground;
// the pointer moves there (the cursor is read back at the place); the left
// button goes down there and the window takes it (its thread holds the
// pointer's capture, as a skinned window does while one of its controls is
// pressed); the button comes up there and the window lets the pointer go;
// and its thread is back in a message loop once the click's handler has
// returned (its own loop, or that of a box the click opened), or the window
// is gone. The press and the release carry their place themselves, so that
// a move of the pointer the window's side is still catching up with cannot
// take them elsewhere. A click at the place of the previous press within the
// double-click time waits that time out, so that it is a click of its own.
// Returns what did not happen in time, or an empty string.
std::string Click(HWND window, POINT client, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Polls `done` every `period` until it holds (true) or `limit` has passed.
template <class Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit,
             std::chrono::milliseconds period = std::chrono::milliseconds(100)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}

}  // namespace window_input
