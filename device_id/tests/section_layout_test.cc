#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testing/process/child_process.h"

namespace device_id {
namespace {

// The two caches are sections of the executable image itself: 32 bytes
// each, zero in the file, and shared by every process of the image.
TEST(SectionLayoutTest, TheImageCarriesBothSharedSections) {
  const std::string image = testing_process::ReadFileText(testing_process::HelperPath(L"ql_section_peer.exe"));
  ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, image.data(), sizeof(dos));
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt{};
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof(nt));
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  const std::size_t table = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;

  const auto section_named = [&](const std::string& wanted, int* count) {
    IMAGE_SECTION_HEADER found{};
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section{};
      std::memcpy(&section, image.data() + table + i * sizeof(section), sizeof(section));
      if (std::string(reinterpret_cast<const char*>(section.Name), sizeof(section.Name)) != wanted) continue;
      ++*count;
      found = section;
    }
    return found;
  };
  for (const std::string& name : {std::string(".ZUGuid\0", 8), std::string(".TUGuid\0", 8)}) {
    SCOPED_TRACE(name.c_str());
    int count = 0;
    const IMAGE_SECTION_HEADER section = section_named(name, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(section.Misc.VirtualSize, 32u);
    EXPECT_EQ(section.Characteristics, static_cast<DWORD>(IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_SHARED |
                                                          IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE));
    ASSERT_LE(section.PointerToRawData + section.SizeOfRawData, image.size());
    const char* data = image.data() + section.PointerToRawData;
    EXPECT_TRUE(std::all_of(data, data + section.SizeOfRawData, [](char c) { return c == 0; }));
  }
}

}  // namespace
}  // namespace device_id
