#include "base/named_mutex.h"

#include <map>
#include <mutex>
#include <string>

#include "base/product_log.h"
#include "base/scoped_handle.h"

namespace base {
namespace {

struct NullDaclAttributes {
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
  bool valid = false;

  NullDaclAttributes() {
    if (::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE)) {
      attributes.nLength = sizeof(attributes);
      attributes.lpSecurityDescriptor = &descriptor;
      attributes.bInheritHandle = FALSE;
      valid = true;
    }
  }
};

// The mutexes this process created, by full name. Their handles stay open
// (and so the marks stay set) until the process ends.
struct MutexRegistry {
  std::mutex lock;
  std::map<std::string, ScopedKernelHandle> handles;
};

MutexRegistry& Registry() {
  static MutexRegistry* registry = new MutexRegistry();  // never destroyed: the marks outlive static teardown
  return *registry;
}

}  // namespace

SECURITY_ATTRIBUTES* GetNullDaclSecurityAttributes() {
  static NullDaclAttributes null_dacl;
  return null_dacl.valid ? &null_dacl.attributes : nullptr;
}

bool AcquireNamedMutex(std::string_view name, bool global) {
  std::string full_name;
  try {
    full_name = std::string(global ? "Global\\" : "") + std::string(name);
  } catch (...) {
    return false;
  }
  {
    ScopedKernelHandle existing(::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, full_name.c_str()));
    if (existing) return true;
  }
  // There, but not ours to open; or the look failed, which counts the same.
  // Said, since a run that ends for another holder says no more than that.
  if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    PRODUCT_LOG("mutex {} not opened, error {}: counted as held", full_name, error);
    return true;
  }

  ScopedKernelHandle created(::CreateMutexA(GetNullDaclSecurityAttributes(), TRUE, full_name.c_str()));
  const DWORD error = ::GetLastError();
  if (!created) PRODUCT_LOG("mutex {} not made, error {}: no mark held", full_name, error);
  const bool someone_else = created && error == ERROR_ALREADY_EXISTS;
  MutexRegistry& registry = Registry();
  try {
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.handles[full_name] = std::move(created);
  } catch (...) {
    (void)created.Take();  // keep the mark rather than drop it with the handle
  }
  return someone_else;
}

void ReleaseNamedMutex(std::string_view name, bool global) {
  MutexRegistry& registry = Registry();
  try {
    const std::string full_name = std::string(global ? "Global\\" : "") + std::string(name);
    ScopedKernelHandle handle;
    {
      std::lock_guard<std::mutex> hold(registry.lock);
      const auto found = registry.handles.find(full_name);
      if (found == registry.handles.end()) return;
      handle = std::move(found->second);
      registry.handles.erase(found);
    }
    // Not owned (another holder made it first): closing is all there is.
    if (handle) ::ReleaseMutex(handle.Get());
  } catch (...) {
    // The mark stays; a successor then counts this process as another one.
  }
}

}  // namespace base
