#include "base/vdi_image_disc_type.h"

#include <windows.h>

#include <cwctype>
#include <string>
#include <thread>

#include "base/disk_drive_map.h"
#include "base/failure_boundary.h"
#include "base/path_manager.h"
#include "base/path_text.h"
#include "base/registry.h"

namespace base {
namespace {

constexpr wchar_t kVdiImageDiscTypeValue[] = L"VDIImageDiscType";

}  // namespace

int32_t MeasureVdiImageDiscType(DeviceIo& io) {
  const int32_t disc_type = NoThrowOr(int32_t{0}, [&] {
    DiskDriveMap map = EnumFixedDrives(io);
    ChooseSsdInstallDrive(map, false, io);
    const std::wstring image_dir = PathManager::GetInstance().FindComponentDir(ComponentKind::kImage);
    const std::wstring root = RootNameOf(image_dir);
    if (map.ssd_letters.empty() || root.empty()) return int32_t{0};
    const wchar_t image_letter = static_cast<wchar_t>(::towlower(root[0]));
    for (const wchar_t letter : map.ssd_letters) {
      if (static_cast<wchar_t>(::towlower(letter)) == image_letter) return int32_t{1};
    }
    return int32_t{0};
  });
  WriteRegQword(HKEY_LOCAL_MACHINE, PathManager::GetInstance().GetRegistryKey(ComponentKind::kProduct),
                kVdiImageDiscTypeValue, static_cast<uint64_t>(disc_type));
  return disc_type;
}

int32_t VdiImageDiscTypeReader::Get() {
  const int32_t cached = cached_.load();
  if (cached != -1) return cached;
  std::call_once(started_, [this] { start_measurement_(); });
  const std::wstring key = PathManager::GetInstance().GetRegistryKey(ComponentKind::kProduct);
  if (!HasHklmQword(key, kVdiImageDiscTypeValue)) return 0;
  const auto stored = static_cast<int32_t>(ReadRegQword(HKEY_LOCAL_MACHINE, key, kVdiImageDiscTypeValue, 0));
  cached_.store(stored);
  return stored;
}

int32_t GetVdiImageDiscType() {
  // Never destroyed, like everything the detached measurement reaches: a
  // thread that outlives main may still ask.
  static VdiImageDiscTypeReader* const reader = new VdiImageDiscTypeReader([] {
    try {
      std::thread([] { MeasureVdiImageDiscType(SystemDeviceIo()); }).detach();
    } catch (...) {
      // No thread: the value stays absent and the answer 0.
    }
  });
  return NoThrowOr(int32_t{0}, [] { return reader->Get(); });
}

}  // namespace base
