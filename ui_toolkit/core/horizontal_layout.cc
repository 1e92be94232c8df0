#include "ui_toolkit/core/horizontal_layout.h"

namespace SkinUI {

const wchar_t* CHorizontalLayoutUI::GetClassName() const { return L"HorizontalLayoutUI"; }

void* CHorizontalLayoutUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"HorizontalLayout")) return static_cast<CHorizontalLayoutUI*>(this);
  return CContainerUI::QueryInterfaceByName(name);
}

}  // namespace SkinUI
