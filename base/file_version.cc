#include "base/file_version.h"

#include <windows.h>

#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/scoped_handle.h"

namespace base {

namespace {

// A version resource is a few kilobytes; a larger one is no resource of ours.
constexpr DWORD kMaxVersionBlock = 256 * 1024;
// RT_VERSION: the type, the first of the three levels of a resource
// directory (type, name, language).
constexpr WORD kVersionType = 16;

// Bounds-checked reads of a flat (unmapped-as-image) copy of a program file.
class ImageBytes {
 public:
  ImageBytes(const unsigned char* data, ULONGLONG size) : data_(data), size_(size) {}

  template <typename T>
  bool Read(ULONGLONG offset, T* out) const {
    if (offset > size_ || size_ - offset < sizeof(T)) return false;
    std::memcpy(out, data_ + offset, sizeof(T));
    return true;
  }
  bool Covers(ULONGLONG offset, ULONGLONG length) const { return offset <= size_ && size_ - offset >= length; }
  const unsigned char* At(ULONGLONG offset) const { return data_ + offset; }

 private:
  const unsigned char* data_;
  ULONGLONG size_;
};

class ImageResources {
 public:
  explicit ImageResources(const ImageBytes& bytes) : bytes_(bytes) {}

  // The data of the first version resource, or an empty block.
  std::vector<unsigned char> VersionBlock() {
    if (!ReadHeaders()) return {};
    DWORD type_dir = 0;
    DWORD name_dir = 0;
    DWORD leaf = 0;
    if (!Entry(0, kVersionType, &type_dir) || !IsDirectory(type_dir)) return {};
    if (!Entry(Offset(type_dir), std::nullopt, &name_dir) || !IsDirectory(name_dir)) return {};
    if (!Entry(Offset(name_dir), std::nullopt, &leaf) || IsDirectory(leaf)) return {};
    IMAGE_RESOURCE_DATA_ENTRY data{};
    ULONGLONG at = 0;
    if (!ResourceOffset(leaf, &at) || !bytes_.Read(at, &data)) return {};
    if (data.Size < sizeof(WORD) * 3 || data.Size > kMaxVersionBlock) return {};
    ULONGLONG file = 0;
    if (!FileOffset(data.OffsetToData, data.Size, &file)) return {};
    return std::vector<unsigned char>(bytes_.At(file), bytes_.At(file) + data.Size);
  }

 private:
  static bool IsDirectory(DWORD offset) { return (offset & IMAGE_RESOURCE_DATA_IS_DIRECTORY) != 0; }
  static DWORD Offset(DWORD offset) { return offset & ~IMAGE_RESOURCE_DATA_IS_DIRECTORY; }

  bool ReadHeaders() {
    IMAGE_DOS_HEADER dos{};
    if (!bytes_.Read(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
    const ULONGLONG nt = static_cast<ULONGLONG>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER header{};
    WORD magic = 0;
    if (!bytes_.Read(nt, &signature) || signature != IMAGE_NT_SIGNATURE) return false;
    const ULONGLONG file_header = nt + sizeof(DWORD);
    const ULONGLONG optional = file_header + sizeof(IMAGE_FILE_HEADER);
    if (!bytes_.Read(file_header, &header) || !bytes_.Read(optional, &magic)) return false;
    IMAGE_DATA_DIRECTORY directory{};
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      IMAGE_OPTIONAL_HEADER64 o{};
      if (header.SizeOfOptionalHeader < sizeof(o) || !bytes_.Read(optional, &o)) return false;
      if (o.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE) return false;
      directory = o.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      IMAGE_OPTIONAL_HEADER32 o{};
      if (header.SizeOfOptionalHeader < sizeof(o) || !bytes_.Read(optional, &o)) return false;
      if (o.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_RESOURCE) return false;
      directory = o.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    } else {
      return false;
    }
    sections_ = optional + header.SizeOfOptionalHeader;
    section_count_ = header.NumberOfSections;
    if (!bytes_.Covers(sections_, static_cast<ULONGLONG>(section_count_) * sizeof(IMAGE_SECTION_HEADER))) {
      return false;
    }
    resource_rva_ = directory.VirtualAddress;
    resource_size_ = directory.Size;
    return resource_rva_ != 0 && resource_size_ != 0;
  }

  // The file offset of `length` bytes at `rva`, all within one section's
  // data in the file.
  bool FileOffset(DWORD rva, DWORD length, ULONGLONG* offset) const {
    for (WORD i = 0; i < section_count_; ++i) {
      IMAGE_SECTION_HEADER section{};
      if (!bytes_.Read(sections_ + i * sizeof(IMAGE_SECTION_HEADER), &section)) return false;
      if (rva < section.VirtualAddress) continue;
      const ULONGLONG within = static_cast<ULONGLONG>(rva) - section.VirtualAddress;
      if (within + length > section.SizeOfRawData) continue;
      *offset = static_cast<ULONGLONG>(section.PointerToRawData) + within;
      return bytes_.Covers(*offset, length);
    }
    return false;
  }

  // An offset of the resource directory (from its start) in the file.
  bool ResourceOffset(DWORD offset, ULONGLONG* file) const {
    if (Offset(offset) >= resource_size_) return false;
    return FileOffset(resource_rva_ + Offset(offset), 1, file);
  }

  // The entry of the directory at `directory` with the numeric `id`, or its
  // first entry of any kind when no id is asked for.
  bool Entry(DWORD directory, std::optional<WORD> id, DWORD* found) const {
    ULONGLONG at = 0;
    IMAGE_RESOURCE_DIRECTORY head{};
    if (!ResourceOffset(directory, &at) || !bytes_.Read(at, &head)) return false;
    const DWORD count = static_cast<DWORD>(head.NumberOfNamedEntries) + head.NumberOfIdEntries;
    for (DWORD i = 0; i < count; ++i) {
      IMAGE_RESOURCE_DIRECTORY_ENTRY entry{};
      if (!bytes_.Read(at + sizeof(head) + i * sizeof(entry), &entry)) return false;
      const bool named = (entry.Name & IMAGE_RESOURCE_NAME_IS_STRING) != 0;
      if (!id || (!named && (entry.Name & 0xFFFF) == *id)) {
        *found = entry.OffsetToData;
        return true;
      }
    }
    return false;
  }

  const ImageBytes& bytes_;
  ULONGLONG sections_ = 0;
  WORD section_count_ = 0;
  DWORD resource_rva_ = 0;
  DWORD resource_size_ = 0;
};

// The block's own length must lie within it: what the version functions
// read is bounded by that length.
bool IsWholeBlock(const std::vector<unsigned char>& block) {
  WORD length = 0;
  if (block.size() < sizeof(WORD) * 3) return false;
  std::memcpy(&length, block.data(), sizeof(length));
  return length >= sizeof(WORD) * 3 && length <= block.size();
}

}  // namespace

std::optional<FileVersion> ParseFileVersion(std::string_view text) {
  FileVersion version{};
  size_t part = 0;
  while (true) {
    const size_t dot = text.find('.');
    const std::string_view number = text.substr(0, dot);
    if (part >= version.size() || number.empty() || number.size() > 5) return std::nullopt;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), version[part]);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    ++part;
    if (dot == std::string_view::npos) return version;
    text.remove_prefix(dot + 1);
  }
}

std::optional<FileVersion> ParseFileVersion(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const wchar_t c : text) {
    // Digits and dots only: anything else makes no version.
    if ((c < L'0' || c > L'9') && c != L'.') return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  return ParseFileVersion(std::string_view(narrow));
}

std::optional<VersionResource> VersionResource::OfFile(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  if (!IsWholeBlock(block)) return std::nullopt;
  return VersionResource(std::move(block));
}

std::optional<VersionResource> VersionResource::OfOpenFile(void* file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < static_cast<LONGLONG>(sizeof(IMAGE_DOS_HEADER))) {
    return std::nullopt;
  }
  // A view of the file's bytes as they lie on the drive, not of an image
  // the loader would lay out: nothing of it runs or is loaded.
  const ScopedKernelHandle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return std::nullopt;
  const ScopedMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return std::nullopt;
  const ImageBytes bytes(static_cast<const unsigned char*>(view.Get()), static_cast<ULONGLONG>(size.QuadPart));
  std::vector<unsigned char> block = ImageResources(bytes).VersionBlock();
  if (!IsWholeBlock(block)) return std::nullopt;
  return VersionResource(std::move(block));
}

std::optional<FileVersion> VersionResource::file_version() const {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
    return std::nullopt;
  }
  return FileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                     LOWORD(fixed->dwFileVersionLS)};
}

std::optional<std::wstring> VersionResource::StringValue(std::wstring_view name) const {
  struct Translation {
    WORD language;
    WORD code_page;
  };
  void* listed = nullptr;
  UINT length = 0;
  std::vector<Translation> tried;
  if (::VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &listed, &length) && listed != nullptr) {
    tried.resize(length / sizeof(Translation));
    std::memcpy(tried.data(), listed, tried.size() * sizeof(Translation));
  }
  // A resource without its translation list: the table of US English in
  // UTF-16, the one the build tools write by default.
  if (tried.empty()) tried.push_back({0x0409, 1200});
  for (const Translation& t : tried) {
    const std::wstring query = fmt::format(L"\\StringFileInfo\\{:04x}{:04x}\\{}", t.language, t.code_page, name);
    wchar_t* text = nullptr;
    UINT chars = 0;
    if (!::VerQueryValueW(block_.data(), query.c_str(), reinterpret_cast<void**>(&text), &chars) || text == nullptr) {
      continue;
    }
    // The length counts the terminating zero when the string has one.
    std::wstring value(text, chars);
    if (const size_t end = value.find(L'\0'); end != std::wstring::npos) value.resize(end);
    return value;
  }
  return std::nullopt;
}

std::optional<FileVersion> FileVersionOf(const std::wstring& path) {
  const std::optional<VersionResource> resource = VersionResource::OfFile(path);
  return resource ? resource->file_version() : std::nullopt;
}

}  // namespace base
