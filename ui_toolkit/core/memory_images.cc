#include "ui_toolkit/core/memory_images.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace SkinUI {
namespace {

// Shared, so that a reader copies outside the lock and a picture removed
// meanwhile stays whole for it.
using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

struct Store {
  std::mutex lock;
  std::map<std::wstring, Bytes> images;
};

Store& TheStore() {
  static Store* store = new Store;  // never destroyed: windows may paint during exit
  return *store;
}

}  // namespace

void AddMemoryImage(const std::wstring& name, std::vector<unsigned char> bytes) {
  if (name.empty() || bytes.empty()) return;
  Bytes kept = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
  Store& store = TheStore();
  const std::lock_guard<std::mutex> hold(store.lock);
  store.images[name] = std::move(kept);
}

void RemoveMemoryImage(const std::wstring& name) {
  Store& store = TheStore();
  const std::lock_guard<std::mutex> hold(store.lock);
  store.images.erase(name);
}

bool ReadMemoryImage(const wchar_t* name, std::vector<unsigned char>& bytes) {
  if (name == nullptr || name[0] == L'\0') return false;
  Bytes found;
  {
    Store& store = TheStore();
    const std::lock_guard<std::mutex> hold(store.lock);
    const auto it = store.images.find(name);
    if (it == store.images.end()) return false;
    found = it->second;
  }
  try {
    bytes.assign(found->begin(), found->end());
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace SkinUI
