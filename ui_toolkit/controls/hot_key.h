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
  CHotKeyWnd() : CFieldOverlayWnd(L"HotKeyWnd", L"msctls_hotkey32") {}
  void Init(CHotKeyUI* owner);
  RECT CalcPos();
  void SetHotKey(WORD key, WORD modifiers);
  void GetHotKey(WORD& key, WORD& modifiers) const;
  // The shortcut as the system names its keys; empty for no key and no modifier.
  static CUiString GetHotKeyName(WORD key, WORD modifiers);

 protected:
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
  void OpenField() override;
  bool EnterField(const ControlEventUI& event) override;

 private:
  WORD key_ = 0;
  WORD modifiers_ = 0;
};

}  // namespace SkinUI
