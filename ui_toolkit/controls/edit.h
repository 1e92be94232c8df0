// The single-line text input: a label that paints its own text (or a grey
// tip while empty) and, only while it has the keyboard focus, lays a native
// edit window over its text area that writes every change back.
#pragma once

#include "ui_toolkit/controls/native_overlay.h"

namespace SkinUI {

class CEditUI;

class CEditWnd : public CFieldOverlayWnd<CEditUI> {
  friend class CEditUI;

 public:
  CEditWnd() : CFieldOverlayWnd(L"EditWnd", L"Edit") {}

  void Init(CEditUI* owner);
  RECT CalcPos();

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnFieldChanged() override;

 private:
  LRESULT OnCtlColor(HDC dc);
};

class CEditUI : public CFieldOverlayUI<CEditWnd> {
  friend class CEditWnd;

 public:
  CEditUI();

  const wchar_t* GetClassName() const override;
  void* QueryInterfaceByName(const wchar_t* name) override;
  void SetPos(RECT rc, bool invalidate = true) override;
  void MoveBy(SIZE delta, bool invalidate = true) override;
  void SetAttribute(const wchar_t* name, const wchar_t* value) override;
  void PaintText(HDC dc) override;

  void SetMaxChar(UINT max);
  UINT GetMaxChar() const { return max_char_; }
  void SetReadOnly(bool on);
  bool IsReadOnly() const { return read_only_; }
  void SetPasswordMode(bool on);
  bool IsPasswordMode() const { return password_; }
  void SetPasswordChar(wchar_t ch);
  wchar_t GetPasswordChar() const { return password_char_; }
  void SetNumberOnly(bool on);
  bool IsNumberOnly() const { return (window_styles_ & ES_NUMBER) != 0; }
  void SetAutoSelAll(bool on) { auto_sel_all_ = on; }
  bool IsAutoSelAll() const { return auto_sel_all_; }
  void SetTipValue(const wchar_t* text) { tip_ = text; }
  CUiString GetTipValue() const;
  void SetTipValueColor(DWORD color) { tip_color_ = color; }
  DWORD GetTipValueColor() const { return tip_color_; }
  void SetNativeTextColor(DWORD color) { native_text_color_ = color; }
  UINT GetWindowStyles() const { return window_styles_; }

 protected:
  void PressNewField(const ControlEventUI& event) override;
  void PressOpenField(const ControlEventUI& event) override;
  bool EnterField(const ControlEventUI& event) override;

 private:
  UINT max_char_ = 255;
  bool read_only_ = false;
  bool password_ = false;
  bool auto_sel_all_ = false;
  wchar_t password_char_ = L'*';
  CUiString tip_;
  DWORD tip_color_ = 0xFFBAC0C5;
  DWORD native_text_color_ = 0;
  UINT window_styles_ = 0;
};

}  // namespace SkinUI
