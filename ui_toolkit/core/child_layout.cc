#include "ui_toolkit/core/child_layout.h"

#include <cwctype>
#include <string>
#include <utility>

#include "ui_toolkit/core/lower_case.h"
#include "ui_toolkit/core/skin_builder.h"

namespace SkinUI {
namespace {

// Skin files whose child layouts are being built on this thread, innermost
// first. A skin that names itself, directly or through others, would
// otherwise build forever. Frames on the builders' own stacks, reached from a
// plain pointer: with the MinGW runtime a thread's thread_local storage is
// freed before that thread's thread_local destructors run, so nothing
// thread_local here may own memory.
struct SkinInProgress;
thread_local const SkinInProgress* g_innermost_skin = nullptr;

struct SkinInProgress {
  explicit SkinInProgress(std::wstring name) : key(std::move(name)), outer(g_innermost_skin) {
    g_innermost_skin = this;
  }
  ~SkinInProgress() { g_innermost_skin = outer; }
  SkinInProgress(const SkinInProgress&) = delete;
  SkinInProgress& operator=(const SkinInProgress&) = delete;

  const std::wstring key;
  const SkinInProgress* const outer;
};

bool InProgress(const std::wstring& key) {
  for (const SkinInProgress* skin = g_innermost_skin; skin != nullptr; skin = skin->outer) {
    if (skin->key == key) return true;
  }
  return false;
}

}  // namespace

const wchar_t* CChildLayoutUI::GetClassName() const { return L"ChildLayoutUI"; }

void* CChildLayoutUI::QueryInterfaceByName(const wchar_t* name) {
  if (attr::Equals(name, L"ChildLayout")) return static_cast<CChildLayoutUI*>(this);
  return CControlUI::QueryInterfaceByName(name);
}

void CChildLayoutUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
  if (attr::Equals(name, L"xmlfile")) {
    SetChildLayoutXML(value);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CChildLayoutUI::Initialize() {
  if (skin_file_.IsEmpty()) return;
  std::wstring key = Lower(skin_file_.GetData());
  if (InProgress(key)) {
    RemoveAll();
    return;
  }
  // The name stays marked until the content is attached, since attaching
  // initialises the child layouts inside it.
  const SkinInProgress marked(std::move(key));
  CControlUI* content = nullptr;
  {
    CUiSkinBuilder builder;
    content = builder.Create(skin_file_.GetData(), nullptr, nullptr, manager_, nullptr);
  }
  if (content != nullptr) {
    Add(content);
  } else {
    RemoveAll();
  }
}

}  // namespace SkinUI
