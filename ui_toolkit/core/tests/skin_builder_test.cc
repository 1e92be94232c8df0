// Skins built into real windows: resources, window settings, the element
// names of the factory, the builder callback, Include, and hostile skins.
#include "ui_toolkit/core/skin_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui_toolkit/controls/button.h"
#include "ui_toolkit/controls/label.h"
#include "ui_toolkit/core/container.h"
#include "ui_toolkit/core/control_factory.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/skin_window.h"

namespace SkinUI {
namespace {

using testing::SkinWindow;

TEST(SkinBuilderTest, WindowSizeIsScaledAndTheFirstControlReturned) {
  SkinWindow w(L"<Window size=\"464,220\"><Label name=\"a\" text=\"hi\"/></Window>", 150);
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(696, w.GetPaintManager().GetInitialSize().cx);
  EXPECT_EQ(330, w.GetPaintManager().GetInitialSize().cy);
  CControlUI* root = w.GetPaintManager().GetRootControl();
  ASSERT_NE(nullptr, root);
  EXPECT_STREQ(L"LabelUI", root->GetClassName());
  EXPECT_EQ(root, w.Find(L"a"));
  RECT client{};
  ::GetClientRect(w.Hwnd(), &client);
  EXPECT_EQ(696, client.right);
  EXPECT_EQ(330, client.bottom);
}

TEST(SkinBuilderTest, ElementNamesIgnoreCaseAndShortNamesWork) {
  SkinWindow w(
      L"<Window><vbox name=\"v\"><VERTICALLAYOUT name=\"v2\"/><HBox name=\"h\"/><Box name=\"b\"/>"
      L"<checkbox name=\"c\"/><Progress name=\"p\"/><Edit name=\"e\"/><Option name=\"o\"/></vbox></Window>");
  ASSERT_TRUE(w.Open());
  struct Case {
    const wchar_t* name;
    const wchar_t* cls;
  } cases[] = {{L"v", L"VerticalLayoutUI"}, {L"v2", L"VerticalLayoutUI"}, {L"h", L"HorizontalLayoutUI"},
               {L"b", L"ContainerUI"},      {L"c", L"CheckBoxUI"},       {L"p", L"ProgressUI"},
               {L"e", L"EditUI"},           {L"o", L"OptionUI"}};
  for (const Case& c : cases) {
    CControlUI* control = w.Find(c.name);
    ASSERT_NE(nullptr, control) << testing::Narrow(c.name);
    EXPECT_STREQ(c.cls, control->GetClassName());
  }
}

TEST(SkinBuilderTest, FontsDefaultsAndStylesAreRegistered) {
  SkinWindow w(
      L"<Window><Font id=\"0\" name=\"Tahoma\" size=\"15px\" bold=\"true\" default=\"true\"/>"
      L"<Font name=\"Tahoma\" size=\"30\" default=\"true\"/>"
      L"<Default name=\"Button\" value=\"width=&quot;77&quot; text=&quot;dflt&quot;\"/>"
      L"<Style name=\"tall\" value=\"height=&quot;33&quot;\"/>"
      L"<VerticalLayout><Button name=\"b\" text=\"own\" style=\"tall\"/><Button name=\"c\"/></VerticalLayout>"
      L"</Window>");
  ASSERT_TRUE(w.Open());
  CPaintManagerUI& pm = w.GetPaintManager();
  ASSERT_NE(nullptr, pm.GetFontRecordById(0));
  EXPECT_EQ(15, pm.GetFontRecordById(0)->iSize);
  EXPECT_EQ(15, pm.GetDefaultFontRecord()->iSize);  // the font without an id registered nothing
  EXPECT_TRUE(pm.GetDefaultFontRecord()->bBold);
  EXPECT_EQ(77, w.Find(L"b")->GetFixedWidth());
  EXPECT_EQ(33, w.Find(L"b")->GetFixedHeight());
  EXPECT_STREQ(L"own", w.Find(L"b")->GetText().GetData());
  EXPECT_STREQ(L"dflt", w.Find(L"c")->GetText().GetData());
}

class CallbackWindow : public SkinWindow {
 public:
  using SkinWindow::SkinWindow;
  std::vector<std::wstring> asked;
  CControlUI* CreateCustomControl(const wchar_t* class_name) override {
    asked.push_back(class_name);
    if (std::wstring(class_name) == L"Fancy") return new CLabelUI();
    return nullptr;
  }
};

TEST(SkinBuilderTest, UnknownElementsGoToTheCallbackOrAreSkipped) {
  CallbackWindow w(
      L"<Window><VerticalLayout><Fancy name=\"f\"/><Gadget name=\"g\"><Label name=\"inner\"/></Gadget>"
      L"<Label name=\"after\"/></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  EXPECT_EQ((std::vector<std::wstring>{L"Fancy", L"Gadget"}), w.asked);
  ASSERT_NE(nullptr, w.Find(L"f"));
  EXPECT_STREQ(L"LabelUI", w.Find(L"f")->GetClassName());
  EXPECT_EQ(nullptr, w.Find(L"g"));
  EXPECT_EQ(nullptr, w.Find(L"inner"));
  EXPECT_NE(nullptr, w.Find(L"after"));
}

TEST(SkinBuilderTest, ChildOfANonContainerEndsItsLevel) {
  CUiSkinBuilder builder;
  CControlUI* root =
      builder.Create(L"<Window><VerticalLayout><Label name=\"l\"><Button name=\"x\"/></Label></VerticalLayout></Window>");
  ASSERT_NE(nullptr, root);
  auto* box = static_cast<CContainerUI*>(root->QueryInterfaceByName(L"Container"));
  ASSERT_NE(nullptr, box);
  ASSERT_EQ(1, box->GetCount());
  EXPECT_STREQ(L"LabelUI", box->GetItemAt(0)->GetClassName());
  delete root;
}

TEST(SkinBuilderTest, IncludeWithCountBuildsItsSourceIntoTheSameParent) {
  SkinWindow w(
      L"<Window><VerticalLayout name=\"v\"><Include count=\"2\" source=\"&lt;Window&gt;&lt;Label/&gt;&lt;/Window&gt;\"/>"
      L"<Button/></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  auto* v = static_cast<CContainerUI*>(w.Find(L"v")->QueryInterfaceByName(L"Container"));
  ASSERT_EQ(3, v->GetCount());
  EXPECT_STREQ(L"LabelUI", v->GetItemAt(0)->GetClassName());
  EXPECT_STREQ(L"LabelUI", v->GetItemAt(1)->GetClassName());
  EXPECT_STREQ(L"ButtonUI", v->GetItemAt(2)->GetClassName());
}

// Only the first top-level control of a skin becomes the root; whatever the
// others (or a top-level Include) registered with the window while their
// attributes were applied must leave with them: an animated tab layout's
// slide timer, an option's group.
TEST(SkinBuilderTest, TopLevelControlsBeyondTheFirstLeaveNothingBehind) {
  constexpr wchar_t kSlidingTab[] =
      L"<AnimationTabLayout selectedid=\"1\"><Control/><Control/></AnimationTabLayout>";
  const std::wstring included_option =
      L"<Include source=\"&lt;Window&gt;&lt;Option group=&quot;g&quot;/&gt;&lt;/Window&gt;\"/>";
  // (A selected page takes the keyboard focus, and a window that had it takes
  // Wine on Xvfb about 2 s to destroy: one skin holds both sliding layouts.)
  const std::wstring skins[] = {
      std::wstring(L"<Window><VerticalLayout name=\"root\"/>") + kSlidingTab + kSlidingTab + L"</Window>",
      L"<Window><VerticalLayout name=\"root\"/><Option group=\"g\"/><Option group=\"g\"/></Window>",
      L"<Window><VerticalLayout name=\"root\"/>" + included_option + L"</Window>",
      L"<Window>" + included_option + L"<VerticalLayout name=\"root\"/></Window>",
  };
  for (const std::wstring& skin : skins) {
    SCOPED_TRACE(testing::Narrow(skin));
    SkinWindow w(skin);
    ASSERT_TRUE(w.Open());
    EXPECT_EQ(w.Find(L"root"), w.GetPaintManager().GetRootControl());
    EXPECT_EQ(nullptr, w.GetPaintManager().GetOptionGroup(L"g"));
    // A slide ticks every 10 ms: a timer left behind by a deleted layout
    // would be delivered to it here.
    ASSERT_TRUE(testing::PumpTimerPeriod(60));
    EXPECT_TRUE(::IsWindow(w.Hwnd()));
  }
}

TEST(SkinBuilderTest, IncludeCountIsCapped) {
  SkinWindow w(
      L"<Window><VerticalLayout name=\"v\"><Include count=\"5000\" source=\"&lt;Window&gt;&lt;Control/&gt;&lt;/Window&gt;\"/>"
      L"</VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  auto* v = static_cast<CContainerUI*>(w.Find(L"v")->QueryInterfaceByName(L"Container"));
  EXPECT_EQ(256, v->GetCount());
}

// A plug-in creator answers for element names the factory does not know,
// before the window's own callback is asked.
std::vector<std::wstring> g_plugin_asked;
CControlUI* CreateGizmo(const wchar_t* element) {
  g_plugin_asked.push_back(element);
  return std::wstring(element) == L"Gizmo" ? new CLabelUI() : nullptr;
}
CControlUI* CreateNothing(const wchar_t* element) {
  g_plugin_asked.push_back(std::wstring(L"second:") + element);
  return nullptr;
}

TEST(SkinBuilderTest, PluginsAreAskedBeforeTheCallback) {
  CUiPtrArray* plugins = CPaintManagerUI::GetPlugins();
  const ControlPluginCreator creators[] = {&CreateGizmo, &CreateNothing};
  for (ControlPluginCreator creator : creators) plugins->Add(reinterpret_cast<void*>(creator));
  g_plugin_asked.clear();
  CallbackWindow w(
      L"<Window><VerticalLayout><Gizmo name=\"g\"/><Fancy name=\"f\"/><Label name=\"l\"/></VerticalLayout></Window>");
  const bool opened = w.Open();
  for (ControlPluginCreator creator : creators) plugins->RemoveAt(plugins->Find(reinterpret_cast<void*>(creator)));
  ASSERT_TRUE(opened);
  ASSERT_NE(nullptr, w.Find(L"g"));
  EXPECT_STREQ(L"LabelUI", w.Find(L"g")->GetClassName());
  ASSERT_NE(nullptr, w.Find(L"f"));
  EXPECT_EQ((std::vector<std::wstring>{L"Gizmo", L"Fancy", L"second:Fancy"}), g_plugin_asked);
  EXPECT_EQ((std::vector<std::wstring>{L"Fancy"}), w.asked);
}

// Sizes written in a skin are scaled for the window: a huge one stays the
// largest (or smallest) size there is instead of overflowing into -1.
TEST(SkinBuilderTest, HugeSizesSaturateWhenScaled) {
  SkinWindow w(L"<Window size=\"200,100\"><VerticalLayout>"
               L"<Control name=\"wide\" width=\"2000000000\" height=\"1431655765\"/>"
               L"<Control name=\"plain\" width=\"1000\" height=\"1\" padding=\"-2000000000,0,0,0\"/>"
               L"</VerticalLayout></Window>",
               150);
  ASSERT_TRUE(w.Open());
  constexpr int kMax = 2147483647;
  EXPECT_EQ(kMax, w.Find(L"wide")->GetFixedWidth());
  EXPECT_EQ(kMax, w.Find(L"wide")->GetFixedHeight());
  EXPECT_EQ(1500, w.Find(L"plain")->GetFixedWidth());
  EXPECT_EQ(2, w.Find(L"plain")->GetFixedHeight());
  EXPECT_EQ(-kMax - 1, w.Find(L"plain")->GetPadding().left);
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, path);
  std::wstring folder = std::wstring(path) + L"ql_skin_builder_test\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void WriteFile(const std::wstring& path, const std::string& text) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out << text;
}

TEST(SkinBuilderTest, SkinThatIncludesItselfEndsAtABoundedDepth) {
  const std::wstring folder = TempFolder();
  WriteFile(folder + L"self.xml",
            "<Window><VerticalLayout><Include source=\"self.xml\"/><Label/></VerticalLayout></Window>");
  const CUiString saved = CPaintManagerUI::GetResourcePath();
  CPaintManagerUI::SetResourcePath(folder.c_str());
  CUiSkinBuilder builder;
  CControlUI* root = builder.Create(L"self.xml");
  CPaintManagerUI::SetResourcePath(saved.GetData());
  ASSERT_NE(nullptr, root);
  // Each level holds the next level's layout and its own label.
  int depth = 0;
  for (CControlUI* c = root; c != nullptr; ++depth) {
    auto* box = static_cast<CContainerUI*>(c->QueryInterfaceByName(L"Container"));
    c = box != nullptr && box->GetCount() > 0 ? box->GetItemAt(0) : nullptr;
    if (c != nullptr && c->QueryInterfaceByName(L"Container") == nullptr) break;
  }
  EXPECT_GE(depth, 2);
  EXPECT_LE(depth, 16);
  delete root;
}

int CountLabels(CControlUI* control) {
  int labels = control->QueryInterfaceByName(L"Label") != nullptr ? 1 : 0;
  if (auto* box = static_cast<CContainerUI*>(control->QueryInterfaceByName(L"Container"))) {
    for (int i = 0; i < box->GetCount(); ++i) labels += CountLabels(box->GetItemAt(i));
  }
  return labels;
}

// A skin that includes itself several times at every level: each bound alone
// (depth, count) lets the copies multiply level by level (3 + 9 + ... + 3^7
// sources here; count 9 held millions of controls). The whole expansion is
// bounded, and a builder used again starts with its full allowance.
TEST(SkinBuilderTest, SkinThatIncludesItselfManyTimesBuildsABoundedNumberOfSources) {
  const std::wstring folder = TempFolder();
  WriteFile(folder + L"fan.xml",
            "<Window><VerticalLayout><Include count=\"3\" source=\"fan.xml\"/><Label/></VerticalLayout></Window>");
  const CUiString saved = CPaintManagerUI::GetResourcePath();
  CPaintManagerUI::SetResourcePath(folder.c_str());
  CUiSkinBuilder builder;
  CControlUI* first = builder.Create(L"fan.xml");
  CControlUI* second = builder.Create(L"fan.xml");
  CPaintManagerUI::SetResourcePath(saved.GetData());
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  const int labels = CountLabels(first);
  // One label of the outer skin and one per included source.
  EXPECT_LE(labels, 1 + 1024);
  EXPECT_GE(labels, 1 + 256);
  EXPECT_EQ(labels, CountLabels(second));
  delete first;
  delete second;
}

int CountControls(CControlUI* control) {
  int controls = 1;
  if (auto* box = static_cast<CContainerUI*>(control->QueryInterfaceByName(L"Container"))) {
    for (int i = 0; i < box->GetCount(); ++i) controls += CountControls(box->GetItemAt(i));
  }
  return controls;
}

// The same with a source of many controls: a bound on the sources alone
// still built each of its controls a thousand times over (200 labels a
// source gave some 200,000 controls from a 2 KB skin). The controls the
// included sources build are bounded over the whole expansion too, while the
// outer skin's own controls are all built.
TEST(SkinBuilderTest, SkinThatIncludesItselfBuildsABoundedNumberOfControls) {
  const std::wstring folder = TempFolder();
  std::string labels;
  for (int i = 0; i < 200; ++i) labels += "<Label/>";
  WriteFile(folder + L"wide_fan.xml", "<Window><VerticalLayout><Include count=\"3\" source=\"wide_fan.xml\"/>" +
                                          labels + "</VerticalLayout></Window>");
  const CUiString saved = CPaintManagerUI::GetResourcePath();
  CPaintManagerUI::SetResourcePath(folder.c_str());
  CUiSkinBuilder builder;
  CControlUI* first = builder.Create(L"wide_fan.xml");
  CControlUI* second = builder.Create(L"wide_fan.xml");
  CPaintManagerUI::SetResourcePath(saved.GetData());
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  const int controls = CountControls(first);
  // The outer layout with its 200 labels, and what the included sources built.
  EXPECT_LE(controls, 1 + 200 + 16384);
  EXPECT_GE(controls, 1 + 200 + 16384 / 2);
  EXPECT_EQ(controls, CountControls(second));
  auto* outer = static_cast<CContainerUI*>(first->QueryInterfaceByName(L"Container"));
  ASSERT_NE(nullptr, outer);
  int own_labels = 0;
  for (int i = 0; i < outer->GetCount(); ++i) {
    if (outer->GetItemAt(i)->QueryInterfaceByName(L"Label") != nullptr) ++own_labels;
  }
  EXPECT_EQ(200, own_labels);
  delete first;
  delete second;
}

TEST(SkinBuilderTest, StyleThatNamesItselfDoesNotRecurseForever) {
  SkinWindow w(
      L"<Window><Style name=\"s\" value=\"style=&quot;s&quot; width=&quot;12&quot;\"/><Style name=\"t\" value=\"t\"/>"
      L"<VerticalLayout><Label name=\"a\" style=\"s\"/><Label name=\"b\" innerstyle=\"t\"/></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open());
  EXPECT_EQ(12, w.Find(L"a")->GetFixedWidth());
}

TEST(SkinBuilderTest, VeryDeepSkinIsRefusedOrBuiltWithoutCrashing) {
  std::wstring skin = L"<Window>";
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; ++i) skin += L"<VerticalLayout>";
  for (int i = 0; i < kDepth; ++i) skin += L"</VerticalLayout>";
  skin += L"</Window>";
  CUiSkinBuilder builder;
  CControlUI* root = builder.Create(skin.c_str());
  delete root;  // whatever was built is a finite tree
  SUCCEED();
}

TEST(SkinBuilderTest, MalformedSkinGivesNoRoot) {
  for (const wchar_t* skin : {L"<Window><Label text='single'/></Window>", L"<a></b>", L"<Window><Label"}) {
    CUiSkinBuilder builder;
    EXPECT_EQ(nullptr, builder.Create(skin)) << testing::Narrow(skin);
  }
}

}  // namespace
}  // namespace SkinUI
