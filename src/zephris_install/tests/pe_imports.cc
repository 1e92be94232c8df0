#include "src/zephris_install/tests/pe_imports.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace pe_imports {

namespace {

constexpr uint16_t kPe32 = 0x10b;
constexpr uint16_t kPe32Plus = 0x20b;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kDelayImportDirectory = 13;
constexpr uint32_t kImportDescriptorSize = 20;
constexpr uint32_t kDelayDescriptorSize = 32;
// Old delay-import tables hold addresses instead of offsets into the image;
// this attribute bit says they hold offsets.
constexpr uint32_t kDelayAttributeRvas = 1;

class Image {
 public:
  struct Section {
    uint32_t rva;
    uint32_t size;
    uint32_t raw_offset;
    uint32_t raw_size;
  };

  explicit Image(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    if (Read<uint16_t>(0) != 0x5a4d) throw std::runtime_error("no MZ header");
    const uint32_t pe = Read<uint32_t>(0x3c);
    if (Read<uint32_t>(pe) != 0x00004550) throw std::runtime_error("no PE signature");
    const uint32_t file_header = pe + 4;
    const uint16_t section_count = Read<uint16_t>(file_header + 2);
    const uint16_t optional_size = Read<uint16_t>(file_header + 16);
    const uint32_t optional = file_header + 20;
    const uint16_t magic = Read<uint16_t>(optional);
    if (magic != kPe32 && magic != kPe32Plus) throw std::runtime_error("unknown optional header");
    wide_ = magic == kPe32Plus;
    image_base_ = wide_ ? Read<uint64_t>(optional + 24) : Read<uint32_t>(optional + 28);
    directories_ = optional + (wide_ ? 112 : 96);
    directory_count_ = Read<uint32_t>(directories_ - 4);
    const uint32_t sections = optional + optional_size;
    for (uint16_t i = 0; i < section_count; ++i) {
      const uint32_t at = sections + i * 40u;
      const uint32_t raw_offset = Read<uint32_t>(at + 20);
      // Bytes past the file's end are not there to read, whatever the header says.
      const uint32_t raw_size = raw_offset >= bytes_.size()
                                    ? 0
                                    : static_cast<uint32_t>(std::min<uint64_t>(Read<uint32_t>(at + 16),
                                                                               bytes_.size() - raw_offset));
      sections_.push_back({Read<uint32_t>(at + 12), std::max(Read<uint32_t>(at + 8), raw_size), raw_offset, raw_size});
    }
  }

  uint64_t image_base() const { return image_base_; }

  // The offset into the image (RVA) of a data directory; 0 when it is absent.
  uint32_t Directory(uint32_t index) const {
    if (index >= directory_count_) return 0;
    return Read<uint32_t>(directories_ + index * 8);
  }

  // The file offset of an RVA that lies in a section's bytes.
  std::optional<uint32_t> FindOffset(uint64_t rva) const {
    for (const Section& s : sections_) {
      if (rva >= s.rva && rva - s.rva < s.raw_size) return static_cast<uint32_t>(s.raw_offset + (rva - s.rva));
    }
    return std::nullopt;
  }

  uint32_t Offset(uint64_t rva) const {
    const std::optional<uint32_t> offset = FindOffset(rva);
    if (!offset) throw std::runtime_error("an RVA outside every section");
    return *offset;
  }

  template <typename T>
  T Read(uint64_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) throw std::runtime_error("read past the end");
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  template <typename T>
  T ReadAt(uint64_t rva) const {
    return Read<T>(Offset(rva));
  }

  // The name of the import at `rva`: printable, terminated, as long as a
  // name can be; nothing when the bytes there are no such name.
  std::optional<std::string> NameAt(uint64_t rva) const {
    const std::optional<uint32_t> start = FindOffset(rva);
    if (!start) return std::nullopt;
    std::string text;
    for (uint64_t at = *start; at < bytes_.size() && text.size() < 4096; ++at) {
      const char c = static_cast<char>(bytes_[at]);
      if (c == '\0') return text.empty() ? std::nullopt : std::optional<std::string>(text);
      if (!std::isprint(static_cast<unsigned char>(c))) return std::nullopt;
      text.push_back(c);
    }
    return std::nullopt;
  }

  std::string StringAt(uint64_t rva) const {
    std::optional<std::string> text = NameAt(rva);
    if (!text) throw std::runtime_error("no name where the table points");
    return *text;
  }

  // The entries of one name table (import lookup table): an ordinal, or the
  // RVA of a hint of two bytes followed by the name. The entries of an old
  // delay-import table are addresses, `bias` away from their RVAs. Nothing
  // when an entry points at no name.
  std::optional<std::vector<std::string>> Thunks(uint64_t table_rva, uint64_t bias) const {
    const uint32_t step = wide_ ? 8 : 4;
    const uint64_t ordinal_flag = wide_ ? (uint64_t{1} << 63) : (uint64_t{1} << 31);
    std::vector<std::string> functions;
    for (uint64_t at = table_rva;; at += step) {
      const std::optional<uint32_t> offset = FindOffset(at);
      if (!offset || *offset + step > bytes_.size()) return std::nullopt;
      const uint64_t thunk = wide_ ? Read<uint64_t>(*offset) : Read<uint32_t>(*offset);
      if (thunk == 0) return functions;
      if (thunk & ordinal_flag) {
        functions.emplace_back();
        continue;
      }
      std::optional<std::string> name = NameAt(((thunk - bias) & 0x7fffffff) + 2);
      if (!name) return std::nullopt;
      functions.push_back(std::move(*name));
    }
  }

 private:
  const std::vector<uint8_t>& bytes_;
  bool wide_ = false;
  uint64_t image_base_ = 0;
  uint32_t directories_ = 0;
  uint32_t directory_count_ = 0;
  std::vector<Section> sections_;
};

bool EndsWithDll(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".dll";
}

void AddAll(const std::string& dll, const std::vector<std::string>& functions, bool delayed,
            std::vector<Import>* out) {
  for (const std::string& function : functions) out->push_back({dll, function, delayed});
}

// One delay-import descriptor at file offset `at`: the DLL's name and its
// functions, when the record has the shape of one (a DLL name and a name
// table of function names where it points).
std::optional<std::pair<std::string, std::vector<std::string>>> DelayDescriptor(const Image& image, uint32_t at) {
  const uint32_t attributes = image.Read<uint32_t>(at);
  const uint64_t bias = (attributes & kDelayAttributeRvas) != 0 ? 0 : image.image_base();
  const uint64_t dll_name = image.Read<uint32_t>(at + 4);
  const uint64_t module_handle = image.Read<uint32_t>(at + 8);
  const uint64_t addresses = image.Read<uint32_t>(at + 12);
  const uint64_t names = image.Read<uint32_t>(at + 16);
  if (dll_name < bias || names < bias || addresses < bias || module_handle < bias) return std::nullopt;
  std::optional<std::string> dll = image.NameAt(dll_name - bias);
  if (!dll || !EndsWithDll(*dll)) return std::nullopt;
  std::optional<std::vector<std::string>> functions = image.Thunks(names - bias, bias);
  if (!functions || functions->empty()) return std::nullopt;
  return std::make_pair(std::move(*dll), std::move(*functions));
}

}  // namespace

std::vector<Import> ReadImports(const std::vector<uint8_t>& bytes) {
  const Image image(bytes);
  std::vector<Import> imports;

  if (const uint32_t table = image.Directory(kImportDirectory); table != 0) {
    for (uint64_t at = table;; at += kImportDescriptorSize) {
      const uint32_t names = image.ReadAt<uint32_t>(at);
      const uint32_t dll_name = image.ReadAt<uint32_t>(at + 12);
      const uint32_t addresses = image.ReadAt<uint32_t>(at + 16);
      if (dll_name == 0 && addresses == 0) break;
      // Without a name table the address table holds the names until bound.
      const std::optional<std::vector<std::string>> functions = image.Thunks(names != 0 ? names : addresses, 0);
      if (!functions) throw std::runtime_error("an import name table points at no names");
      AddAll(image.StringAt(dll_name), *functions, false, &imports);
    }
  }

  if (const uint32_t table = image.Directory(kDelayImportDirectory); table != 0) {
    for (uint64_t at = table; image.ReadAt<uint32_t>(at + 4) != 0; at += kDelayDescriptorSize) {
      auto found = DelayDescriptor(image, image.Offset(at));
      if (!found) throw std::runtime_error("a delay-import descriptor names no DLL and functions");
      AddAll(found->first, found->second, true, &imports);
    }
  }
  return imports;
}

}  // namespace pe_imports
