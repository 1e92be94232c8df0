// How a control that shows its state by images picks what it draws: the
// focused and disabled bits kept up to date, the first state image that
// applies, and the normal image in its place when that one cannot be drawn.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "ui_toolkit/core/ui_string.h"

namespace SkinUI {

class CControlUI;

// Sets or clears the focused and disabled bits of |state|.
void SetFocusAndDisabledBits(UINT& state, bool focused, bool enabled);

// The image a state bit asks for.
struct StateImage {
  UINT bit;
  const CUiString& image;
};

// The image of the first entry whose bit |state| has, in the order given;
// nullptr when none has. Only that entry counts, even when its image is
// empty.
const CUiString* ChooseStateImage(UINT state, std::initializer_list<StateImage> images);

// The image of a control that can be pressed, by the order buttons use:
// disabled, pushed, hot, then focused.
const CUiString* ChoosePressableImage(UINT state, const CUiString& disabled, const CUiString& pushed,
                                      const CUiString& hot, const CUiString& focused);

// Draws |chosen| when it is set and can be drawn; otherwise |normal|, when
// it is set.
void DrawChosenOrNormal(CControlUI& control, HDC dc, const CUiString* chosen, const CUiString& normal);

}  // namespace SkinUI
