// A label that keeps a date and time and, while it has the keyboard focus,
// lays the native date-time picker over itself; every change in the picker
// is written back into the label's text, and Escape restores the time it
// had when the picker opened.
#pragma once

#include "ui_toolkit/controls/native_overlay.h"

namespace SkinUI {

class CDateTimeUI;

class CDateTimeWnd : public CNativeOverlayWnd<CDateTimeUI> {
  friend class CDateTimeUI;

 public:
  CDateTimeWnd();

  void Init(CDateTimeUI* owner);
  RECT CalcPos() const;
  // Shows the control's time, also one the program sets while the picker is
  // open; Escape goes back to it.
  void ShowTime(const SYSTEMTIME& time);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void ReadTime();

  bool dropped_down_ = false;
  SYSTEMTIME saved_{};
};

class CDateTimeUI : public CPickerOverlayUI<CDateTimeWnd> {
  friend class CDateTimeWnd;

 public:
  CDateTimeUI();

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;

  const SYSTEMTIME& GetTime() const { return time_; }
  // Stores |time| and shows it.
  void SetTime(const SYSTEMTIME& time);
  void SetTimeFormat(const wchar_t* format);
  const CUiString& GetTimeFormat() const { return format_; }
  void SetReadOnly(bool on);
  bool IsReadOnly() const { return read_only_; }
  // Rebuilds the text from the time by the format.
  void UpdateText();

 protected:
  void FocusOverlay() override;

 private:
  SYSTEMTIME time_{};
  bool read_only_ = false;
  CUiString format_{L"yyyy-MM-dd HH:mm:ss"};
};

}  // namespace SkinUI
