// Images a program hands the toolkit as bytes under a name of its own: a
// picture it downloaded into a folder someone else may change, read once
// through the handle that wrote it. The loader looks such a name up before
// the skin, and nothing by that name is ever opened as a file: the window
// paints the bytes it was given, whatever the folder holds later.
#pragma once

#include <string>
#include <vector>

namespace SkinUI {

// Keeps `bytes` as the image `name` (replacing what the name held) until
// RemoveMemoryImage; an empty name or empty bytes keep nothing. Any thread.
void AddMemoryImage(const std::wstring& name, std::vector<unsigned char> bytes);
void RemoveMemoryImage(const std::wstring& name);
// A copy of the bytes of `name`; false when no image has that name.
bool ReadMemoryImage(const wchar_t* name, std::vector<unsigned char>& bytes);

}  // namespace SkinUI
