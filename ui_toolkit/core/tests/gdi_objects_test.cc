// GDI objects across repaints: a window with a control of every kind the
// skins can name, painted again and again (and hovered control by control),
// holds as many GDI objects at the end as after its first paints. A paint
// path that forgets one DeleteObject shows here as a count that grows with
// every pass.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "ui_toolkit/core/control.h"
#include "ui_toolkit/core/paint_manager.h"
#include "ui_toolkit/core/tests/image_bytes.h"
#include "ui_toolkit/core/tests/prefix_dpi.h"
#include "ui_toolkit/core/tests/skin_window.h"
#include "ui_toolkit/core/tests/zip_builder.h"

namespace SkinUI {
namespace {

using testing::SkinWindow;

// The GDI objects this process holds, up to a constant.
//
// Windows answers GetGuiResources(GR_GDIOBJECTS). Wine 8 does not (0, with
// ERROR_CALL_NOT_IMPLEMENTED), so there the count is read off the handle
// table: a new object takes a freed slot while there is one and only then a
// slot above every slot used so far. Taking objects until one lands above
// the highest slot seen counts the free slots below it; the slots below it
// that are not free are the objects alive.
class GdiObjectGauge {
 public:
  GdiObjectGauge() {
    // Every slot up to the mark must have been handed out once, so that each
    // is either held or free.
    std::vector<base::ScopedGdiObject> warm;
    for (int i = 0; i < 4096; ++i) {
      warm.emplace_back(::CreateSolidBrush(RGB(1, 2, 3)));
      if (warm.back().Get() == nullptr) break;
      mark_ = std::max(mark_, Slot(warm.back().Get()));
    }
  }

  int Live() {
    const DWORD counted = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted != 0) return static_cast<int>(counted);
    std::vector<base::ScopedGdiObject> taken;
    for (;;) {
      taken.emplace_back(::CreateSolidBrush(RGB(1, 2, 3)));
      if (taken.back().Get() == nullptr) return -1;
      const int slot = Slot(taken.back().Get());
      if (slot > mark_) {
        const int free_below = static_cast<int>(taken.size()) - 1;
        const int live = mark_ + 1 - free_below;
        mark_ = slot;
        return live;
      }
    }
  }

 private:
  static int Slot(HGDIOBJ object) { return LOWORD(reinterpret_cast<ULONG_PTR>(object)); }
  int mark_ = 0;
};

std::string Solid(std::uint32_t argb, int width, int height) {
  return testing::EncodePng(std::vector<std::uint32_t>(static_cast<size_t>(width) * height, argb), width, height);
}

// One of each control a skin can name (the ActiveX, browser and Flash hosts
// aside: they host COM objects rather than paint), with the attributes that
// take each paint path: text, fonts, images with corners and states, borders
// round and square, gradients, disabled and selected looks.
constexpr wchar_t kEveryControl[] = LR"(<Window size="640,520">
  <Font id="0" name="Liberation Sans" size="14" default="true"/>
  <Font id="1" name="Liberation Sans" size="16" bold="true" underline="true" italic="true"/>
  <VerticalLayout bkcolor="#FF303030" bkcolor2="#FF505050" inset="4,4,4,4">
    <HorizontalLayout height="40" childpadding="4">
      <Label width="80" text="label" textcolor="#FFFFFFFF" bordersize="1" bordercolor="#FFFF0000" borderround="6,6"/>
      <Label width="80" text="&lt;b&gt;html&lt;/b&gt; &lt;c #FF00FF00&gt;text&lt;/c&gt;" showhtml="true"
             textcolor="#FFFFFFFF"/>
      <Button width="80" text="button" font="1" normalimage="file='solid.png' corner='2,2,2,2'" hotimage="hot.png"
              pushedimage="hot.png" bkcolor="#FF2060A0" borderround="4,4"/>
      <Button width="60" text="off" enabled="false" disabledimage="hot.png" disabledtextcolor="#FF808080"/>
      <Option width="60" text="opt" group="g" selected="true" selectedimage="hot.png" normalimage="solid.png"/>
      <CheckBox width="60" text="check" selected="true" selectedimage="hot.png"/>
      <FadeButton width="60" text="fade" normalimage="solid.png" hotimage="hot.png"/>
      <GroupBox width="100" text="group" bordersize="1" bordercolor="#FFFFFF00"/>
    </HorizontalLayout>
    <HorizontalLayout height="40" childpadding="4">
      <Text width="100" text="some longer text that wraps" textcolor="#FFFFFFFF" bordersize="2"
            bordercolor="#FF00FFFF"/>
      <Edit width="100" text="edit" textcolor="#FF000000" bkcolor="#FFFFFFFF" nativebkcolor="#FFFFFFFF"/>
      <Progress width="100" min="0" max="100" value="40" showtext="true" forecolor="#FF20C020"
                foreimage="hot.png" bkimage="solid.png" borderround="3,3"/>
      <Progress width="20" hor="false" min="0" max="100" value="70" foreimage="hot.png"
                isstretchfore="false"/>
      <Slider width="100" min="0" max="100" value="50" thumbimage="hot.png" thumbsize="10,20"
              foreimage="solid.png"/>
      <RollText width="100" text="rolling text" textcolor="#FFFFFFFF"/>
      <Ring width="30" bkimage="hot.png"/>
      <Loading width="30"/>
    </HorizontalLayout>
    <HorizontalLayout height="120" childpadding="4">
      <List width="200" bkcolor="#FFFFFFFF" itemtextcolor="#FF000000" itemselectedbkcolor="#FF3399FF"
            vscrollbar="true" header="true">
        <ListHeader height="20">
          <ListHeaderItem text="one" width="100" sepwidth="2" sepimage="solid.png"/>
          <ListHeaderItem text="two" width="100"/>
        </ListHeader>
        <ListLabelElement text="label element" selected="true"/>
        <ListTextElement text="text element"/>
        <ListContainerElement height="20"><Label text="in a container" textcolor="#FF000000"/>
        </ListContainerElement>
        <ListLabelElement text="3"/><ListLabelElement text="4"/><ListLabelElement text="5"/>
        <ListLabelElement text="6"/><ListLabelElement text="7"/><ListLabelElement text="8"/>
      </List>
      <TreeView width="140" bkcolor="#FFFFFFFF" itemtextcolor="#FF000000">
        <TreeNode text="root" height="20">
          <TreeNode text="child" height="20"/>
        </TreeNode>
      </TreeView>
      <RichEdit width="120" text="rich edit" textcolor="#FF000000" bkcolor="#FFFFFFFF" multiline="true"/>
      <ScrollBar width="16" hor="false" range="100" value="30" bkcolor="#FF606060"/>
    </HorizontalLayout>
    <HorizontalLayout height="40" childpadding="4">
      <Combo width="100" text="combo" bkcolor="#FFFFFFFF" textcolor="#FF000000" normalimage="solid.png">
        <ListLabelElement text="a" selected="true"/><ListLabelElement text="b"/>
      </Combo>
      <ComboBox width="100" bkcolor="#FFFFFFFF" arrowimage="file='hot.png' source='0,0,4,4'">
        <ListLabelElement text="c" selected="true"/>
      </ComboBox>
      <DateTime width="100" bkcolor="#FFFFFFFF" textcolor="#FF000000"/>
      <IPAddress width="100" bkcolor="#FFFFFFFF" textcolor="#FF000000"/>
      <IPAddressEx width="100" bkcolor="#FFFFFFFF" textcolor="#FF000000"/>
      <HotKey width="80" bkcolor="#FFFFFFFF" nativebkcolor="#FFFFFFFF"/>
    </HorizontalLayout>
    <HorizontalLayout height="80" childpadding="4">
      <ColorPalette width="120" palletheight="40" barheight="10"/>
      <GifAnim width="40" bkimage="solid.png"/>
      <TileLayout width="120" itemsize="30,30">
        <Control bkcolor="#FFFF0000"/><Control bkcolor="#FF00FF00"/><Control bkcolor="#FF0000FF"/>
      </TileLayout>
      <TabLayout width="80" selectedid="1">
        <Control bkcolor="#FFFF0000"/><Control bkimage="hot.png"/>
      </TabLayout>
      <AnimationTabLayout width="80"><Control bkimage="solid.png"/></AnimationTabLayout>
      <Control width="80" bkcolor="#FF112233" bkcolor2="#FF445566" bkcolor3="#FF778899" bordersize="2"
               bordercolor="#FFFFFFFF" borderstyle="2" borderround="8,8"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

class GdiObjectsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    zip_ = testing::BuildZip({{.name = "solid.png", .data = Solid(0xFF4080C0, 8, 8)},
                              {.name = "hot.png", .data = Solid(0xFFC08040, 8, 8)}})
               .bytes;
    CPaintManagerUI::SetResourceZipFromMemory(zip_.data(), static_cast<unsigned>(zip_.size()));
  }
  bool Here() { return GetParam() == 100 || testing::AtDpi(144); }
  int WindowScale() const { return GetParam() == 100 ? 100 : 0; }

  std::string zip_;
};

TEST_P(GdiObjectsTest, RepaintingEveryControlHoldsNoMoreObjects) {
  if (!Here()) return;
  GdiObjectGauge gauge;
  SkinWindow w(kEveryControl, WindowScale());
  ASSERT_TRUE(w.Open());
  RECT client{};
  ::GetClientRect(w.Hwnd(), &client);
  // One pass: the whole window painted, then the pointer over a grid finer
  // than the controls, so that each paints its hot look and back.
  auto pass = [&] {
    ::InvalidateRect(w.Hwnd(), nullptr, FALSE);
    w.Paint();
    for (int y = 10; y < client.bottom; y += client.bottom / 16) {
      for (int x = 10; x < client.right; x += client.right / 12) w.MouseMove(x, y);
    }
    w.MouseMove(client.right + 50, client.bottom + 50);
  };
  // The first passes fill the caches (fonts, images, scaled copies) that
  // the window keeps for its life.
  pass();
  pass();
  const int before = gauge.Live();
  ASSERT_GT(before, 0);
  constexpr int kPasses = 3;
  for (int i = 0; i < kPasses; ++i) pass();
  const int after = gauge.Live();
  EXPECT_EQ(before, after) << "GDI objects after " << kPasses << " more passes over every control";

  // The gauge sees objects that are held: three more brushes are three more.
  std::vector<base::ScopedGdiObject> held;
  for (int i = 0; i < 3; ++i) held.emplace_back(::CreateSolidBrush(RGB(9, 9, 9)));
  EXPECT_EQ(after + 3, gauge.Live());
}

INSTANTIATE_TEST_SUITE_P(Scales, GdiObjectsTest, ::testing::Values(100, 150));

}  // namespace
}  // namespace SkinUI
