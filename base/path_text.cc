#include "base/path_text.h"

#include <vector>

namespace base {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

enum class PartKind { kRootName, kRootFolder, kName };

// One element of a path: where it stands and what it is. A path that ends in
// a separator after a name has an empty name last.
struct Part {
  std::size_t pos;
  std::size_t length;
  PartKind kind;
};

std::vector<Part> Split(std::wstring_view path) {
  std::vector<Part> parts;
  const std::size_t n = path.size();
  std::size_t i = 0;
  if (n > 0 && IsSeparator(path[0])) {
    // A run of separators at the front is one root folder: "\\server\share"
    // is read as the names "server" and "share" below it, as the C++
    // library of this toolchain reads it.
    i = 1;
    while (i < n && IsSeparator(path[i])) ++i;
    // Alone, the run is the root folder as written.
    parts.push_back({0, i == n ? n : 1, PartKind::kRootFolder});
  } else if (n >= 2 && path[1] == L':') {
    parts.push_back({0, 2, PartKind::kRootName});
    if (n > 2 && IsSeparator(path[2])) parts.push_back({2, 1, PartKind::kRootFolder});
    i = 2;
    while (i < n && IsSeparator(path[i])) ++i;
  }
  while (i < n) {
    const std::size_t start = i;
    while (i < n && !IsSeparator(path[i])) ++i;
    parts.push_back({start, i - start, PartKind::kName});
    if (i == n) break;
    while (i < n && IsSeparator(path[i])) ++i;
    if (i == n) parts.push_back({n, 0, PartKind::kName});
  }
  return parts;
}

std::wstring_view Text(std::wstring_view path, const Part& part) { return path.substr(part.pos, part.length); }

bool HasRootName(const std::vector<Part>& parts) { return !parts.empty() && parts.front().kind == PartKind::kRootName; }

bool HasRootFolder(const std::vector<Part>& parts) {
  for (const Part& part : parts) {
    if (part.kind == PartKind::kRootFolder) return true;
  }
  return false;
}

bool HasNames(const std::vector<Part>& parts) { return !parts.empty() && parts.back().kind == PartKind::kName; }

bool HasFileName(const std::vector<Part>& parts) { return HasNames(parts) && parts.back().length > 0; }

std::wstring_view RootName(std::wstring_view path, const std::vector<Part>& parts) {
  return HasRootName(parts) ? Text(path, parts.front()) : std::wstring_view();
}

// `name` (taken as a name whatever it looks like) after `path`.
void AppendName(std::wstring& path, std::wstring_view name) {
  if (HasFileName(Split(path))) path += L'\\';
  path += name;
}

}  // namespace

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
  const std::vector<Part> added = Split(name);
  const std::vector<Part> base = Split(folder);
  const std::wstring_view added_root = RootName(name, added);
  if ((HasRootName(added) && HasRootFolder(added)) || (!added_root.empty() && added_root != RootName(folder, base))) {
    return std::wstring(name);
  }
  std::wstring joined;
  if (HasRootFolder(added)) {
    joined = RootName(folder, base);
  } else {
    joined = folder;
    if (HasFileName(base)) joined += L'\\';
  }
  joined += name.substr(added_root.size());
  return joined;
}

std::wstring ParentPath(std::wstring_view path) {
  const std::vector<Part> parts = Split(path);
  if (!HasNames(parts)) return std::wstring(path);
  if (parts.size() < 2) return {};
  const Part& parent = parts[parts.size() - 2];
  return std::wstring(path.substr(0, parent.pos + parent.length));
}

std::wstring FileNameOf(std::wstring_view path) {
  const std::vector<Part> parts = Split(path);
  return HasNames(parts) ? std::wstring(Text(path, parts.back())) : std::wstring();
}

std::wstring RootNameOf(std::wstring_view path) { return std::wstring(RootName(path, Split(path))); }

bool IsAbsolutePath(std::wstring_view path) {
  const std::vector<Part> parts = Split(path);
  return HasRootName(parts) && HasRootFolder(parts);
}

std::wstring LexicallyNormal(std::wstring_view path) {
  if (path.empty()) return {};
  std::wstring normal;
  for (const Part& part : Split(path)) {
    const std::wstring_view text = Text(path, part);
    if (part.kind == PartKind::kRootName) {
      normal = text;
      for (wchar_t& c : normal) {
        if (c == L'/') c = L'\\';
      }
      continue;
    }
    if (part.kind == PartKind::kRootFolder) {
      normal.append(part.length, L'\\');
      continue;
    }
    if (text == L".") {
      AppendName(normal, L"");
      continue;
    }
    if (text != L"..") {
      AppendName(normal, text);
      continue;
    }
    const std::vector<Part> so_far = Split(normal);
    if (HasFileName(so_far)) {
      // "x\.." is nothing, "..\.." stays.
      if (Text(normal, so_far.back()) != L"..") {
        normal.erase(so_far.back().pos);
      } else {
        AppendName(normal, text);
      }
    } else if (!HasNames(so_far)) {
      // Above the root folder is the root folder.
      if (!HasRootFolder(so_far)) AppendName(normal, text);
    } else {
      // Ends in a separator: undo the name before it unless that is "..".
      const Part& before = so_far[so_far.size() - 2];
      if (before.kind == PartKind::kName && before.length > 0 && Text(normal, before) != L"..") {
        normal.erase(before.pos);
      } else {
        AppendName(normal, text);
      }
    }
  }
  const std::vector<Part> parts = Split(normal);
  if (parts.size() >= 2) {
    const Part& last = parts.back();
    const Part& before = parts[parts.size() - 2];
    if (last.kind == PartKind::kName && last.length == 0 && before.kind == PartKind::kName &&
        Text(normal, before) == L"..") {
      normal = ParentPath(normal);
    }
  } else if (normal.empty()) {
    normal = L".";
  }
  return normal;
}

}  // namespace base
