#include "ui_toolkit/controls/state_image.h"

#include "ui_toolkit/core/bit_flags.h"
#include "ui_toolkit/core/control.h"

namespace SkinUI {

void SetFocusAndDisabledBits(UINT& state, bool focused, bool enabled) {
  SetBits(state, UISTATE_FOCUSED, focused);
  SetBits(state, UISTATE_DISABLED, !enabled);
}

const CUiString* ChooseStateImage(UINT state, std::initializer_list<StateImage> images) {
  for (const StateImage& entry : images) {
    if ((state & entry.bit) != 0) return &entry.image;
  }
  return nullptr;
}

const CUiString* ChoosePressableImage(UINT state, const CUiString& disabled, const CUiString& pushed,
                                      const CUiString& hot, const CUiString& focused) {
  return ChooseStateImage(state, {{UISTATE_DISABLED, disabled},
                                  {UISTATE_PUSHED, pushed},
                                  {UISTATE_HOT, hot},
                                  {UISTATE_FOCUSED, focused}});
}

void DrawChosenOrNormal(CControlUI& control, HDC dc, const CUiString* chosen, const CUiString& normal) {
  if (chosen != nullptr && !chosen->IsEmpty() && control.DrawImage(dc, chosen->GetData())) return;
  if (!normal.IsEmpty()) control.DrawImage(dc, normal.GetData());
}

}  // namespace SkinUI
