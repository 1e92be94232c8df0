#include "ui_toolkit/core/vertical_layout.h"

namespace SkinUI {

const wchar_t* CVerticalLayoutUI::GetClassName() const { return L"VerticalLayoutUI"; }

void* CVerticalLayoutUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"VerticalLayout")) return static_cast<CVerticalLayoutUI*>(this);
  return CContainerUI::QueryInterfaceByName(name);
}

}  // namespace SkinUI
