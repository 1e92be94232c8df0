// A window that moves to a monitor of another DPI: its scale, fonts, image
// descriptions, size and layout follow.
#include "ui_toolkit/core/control.h"
#include "ui_toolkit/core/dpi_helper.h"
#include "ui_toolkit/core/paint_manager.h"

namespace SkinUI {

void CPaintManagerUI::ApplyDpi(int dpi, const RECT* suggested) {
  const int before = GetDpiHelper()->GetScale();
  const int after = GetDpiHelper()->SetScaleFromDpi(dpi);
  if (after != before) {
    RescaleOwnFonts();
    // Descriptions keep the rectangles and image names of the scale they were
    // read at; read again they give the new scale's.
    RemoveAllImageDrawSpecs();
  }
  if (hwnd_ != nullptr && suggested != nullptr) {
    ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (after == before) return;
  if (root_ != nullptr) {
    root_->MarkNeedsLayout();
    NeedUpdate();
  }
  InvalidateAll();
}

}  // namespace SkinUI
