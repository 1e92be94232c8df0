// Keyboard input for the controls' window tests, built the way the keyboard
// sends it: keys with their scan codes (the navigation keys marked extended,
// as the keyboard's own navigation block sends them) and text as Unicode
// characters. Each test sends the input and waits for it in its own way.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace SkinUI::testing {

inline INPUT KeyInput(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME || vk == VK_END || vk == VK_UP || vk == VK_DOWN) {
    in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  }
  return in;
}

// |vk| pressed and released with |modifiers| held down around it.
inline std::vector<INPUT> KeyPressInputs(WORD vk, const std::vector<WORD>& modifiers = {}) {
  std::vector<INPUT> inputs;
  for (WORD m : modifiers) inputs.push_back(KeyInput(m, false));
  inputs.push_back(KeyInput(vk, false));
  inputs.push_back(KeyInput(vk, true));
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) inputs.push_back(KeyInput(*it, true));
  return inputs;
}

// |text| typed character by character.
inline std::vector<INPUT> TextInputs(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = c;
    in.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(in);
    in.ki.dwFlags |= KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  return inputs;
}

}  // namespace SkinUI::testing
