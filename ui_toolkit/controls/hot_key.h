// A keyboard-shortcut field: a label that shows the shortcut as the system's
// key names ("Ctrl + Shift + K") and, while focused, lays a native hot-key
// window over its text area that writes every change back.
#pragma once

#include "ui_toolkit/controls/native_overlay.h"

namespace SkinUI {

class CHotKeyUI;

class CHotKeyWnd : public CFieldOverlayWnd<CHotKeyUI> {
  friend class CHotKeyUI;

 public:
  CHotKeyWnd() = default;
  void Init(CHotKeyUI* owner);
  RECT CalcPos();
  void SetHotKey(WORD key, WORD modifiers);
  void GetHotKey(WORD& key, WORD& modifiers) const;
  // The shortcut as the system names its keys; empty for no key and no modifier.
  static CUiString GetHotKeyName(WORD key, WORD modifiers);

 protected:
  const wchar_t* GetWindowClassName() const override { return L"HotKeyWnd"; }
  const wchar_t* GetSuperClassName() const override { return L"msctls_hotkey32"; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnFieldChanged() override;

 private:
  void PaintField();
};

class CHotKeyUI : public CFieldOverlayUI<CHotKeyWnd> {
  friend class CHotKeyWnd;

 public:
  CHotKeyUI();

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void PaintText(HDC dc) override;

  void SetHotKey(WORD key, WORD modifiers);
  WORD GetKey() const { return key_; }
  WORD GetModifiers() const { return modifiers_; }

 protected:
  void FocusOverlay() override;
  void PressOverlay(const ControlEventUI& event) override;
  bool EnterField(const ControlEventUI& event) override;

 private:
  void OpenWindow();

  WORD key_ = 0;
  WORD modifiers_ = 0;
};

}  // namespace SkinUI
