// The text of a small ini file, read and changed in memory the way the
// Windows profile functions (GetPrivateProfileString,
// WritePrivateProfileString) read and write it, so that a file this process
// writes reads the same to every other program that uses them, and a file
// they wrote reads the same here. Only the line of a changed value, or the
// lines a new value or section adds, differ from the text that was read;
// every other line stays as it was, in the file's own encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireon {

class IniText {
 public:
  // How the bytes are written: a byte-order mark chooses UTF-8, UTF-16LE or
  // UTF-16BE, anything else is the ANSI code page, as the profile functions
  // choose; a new file is ANSI.
  enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

  IniText() = default;
  // The file's whole content; any bytes parse (what is no section header or
  // value line is kept as it is and never matched).
  static IniText FromBytes(std::string_view bytes);
  // The text in its encoding, its mark first.
  std::string ToBytes() const;

  // The value of `key` in the first section named `section`, both names
  // without regard to case: blanks around it and one pair of matching
  // quotes taken off, cut at a NUL. Nothing when the section's first section
  // of that name has no such key, or the key's line holds no '='.
  std::optional<std::wstring> Get(std::wstring_view section, std::wstring_view key) const;
  // Sets `key` to `value` (leading blanks are not written): in its line when
  // the first section of that name has one, else in a new line after the
  // section's last, else in a new section at the end.
  void Set(std::wstring_view section, std::wstring_view key, std::wstring_view value);

  Encoding encoding() const { return encoding_; }

 private:
  struct Line {
    std::wstring text;
    std::wstring end;  // "\r\n", "\n", "\r", or empty for a last line without one
  };

  // Where the section lies: its header line (none for the lines before the
  // first header, the section with the empty name) and the line after its last.
  struct Span {
    size_t begin = 0;
    size_t end = 0;
  };
  std::optional<Span> FindSection(std::wstring_view section) const;
  std::optional<size_t> FindKey(const Span& span, std::wstring_view key) const;

  Encoding encoding_ = Encoding::kAnsi;
  std::vector<Line> lines_;
};

}  // namespace vireon
