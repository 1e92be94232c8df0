// The process-wide map from a skin element's class name to the function that
// creates a control of that class.
#pragma once

#include <map>
#include <string>

namespace SkinUI {

class CControlUI;

using ControlCreator = CControlUI* (*)();
// A control-creation plug-in (listed by CPaintManagerUI::GetPlugins): asked
// with a skin element's name when the factory does not know it; null when it
// does not know it either.
using ControlPluginCreator = CControlUI* (*)(const wchar_t* element_name);

class CControlFactory {
 public:
  static CControlFactory& GetInstance();

  // A name already present keeps its first creator.
  void RegisterControl(const wchar_t* class_name, ControlCreator creator);
  CControlUI* CreateControl(const wchar_t* class_name) const;

 private:
  CControlFactory();
  std::map<std::wstring, ControlCreator> creators_;
};

}  // namespace SkinUI
