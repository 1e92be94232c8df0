// Wine's shell link, reached through shell32's own class factory, wrapped
// with a property store that remembers the AppUserModel id.
#include "testing/shell_link/shell_link_stand_in.h"

#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr PROPERTYKEY kAppUserModelIdKey = {
    {0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}}, 5};

bool SameKey(REFPROPERTYKEY a, REFPROPERTYKEY b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

// The property store data block of a link, as Windows writes it: size,
// signature, one serialized property storage of the AppUserModel format with
// one value (id 5, VT_LPWSTR), the storage list's empty end.
constexpr uint32_t kPropertyStoreBlock = 0xA0000009;
constexpr uint32_t kStorageVersion = 0x53505331;  // "1SPS"
constexpr uint16_t kLpwstr = 0x1F;

void Put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
uint32_t Get32(const std::string& in, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, in.data() + at, 4);
  return v;
}

std::string IdBlock(const std::wstring& id) {
  const uint32_t chars = static_cast<uint32_t>(id.size() + 1);
  const uint32_t text_bytes = (chars * 2 + 3) & ~3u;
  std::string value;
  Put32(value, 0);  // size, below
  Put32(value, kAppUserModelIdKey.pid);
  value.push_back('\0');
  const uint16_t type[2] = {kLpwstr, 0};
  value.append(reinterpret_cast<const char*>(type), 4);
  Put32(value, chars);
  value.append(reinterpret_cast<const char*>(id.c_str()), chars * 2);
  value.resize(value.size() + (text_bytes - chars * 2), '\0');
  const uint32_t value_size = static_cast<uint32_t>(value.size());
  std::memcpy(value.data(), &value_size, 4);

  std::string storage;
  Put32(storage, static_cast<uint32_t>(4 + 4 + 16 + value.size() + 4));
  Put32(storage, kStorageVersion);
  storage.append(reinterpret_cast<const char*>(&kAppUserModelIdKey.fmtid), 16);
  storage += value;
  Put32(storage, 0);  // no more values

  std::string block;
  Put32(block, static_cast<uint32_t>(8 + storage.size() + 4));
  Put32(block, kPropertyStoreBlock);
  block += storage;
  Put32(block, 0);  // no more storages
  return block;
}

// Finds this rig's block in `bytes`, takes it out and reads the id from it.
bool TakeIdBlock(std::string& bytes, std::wstring& id) {
  for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
    if (Get32(bytes, at + 4) != kPropertyStoreBlock) continue;
    const uint32_t size = Get32(bytes, at);
    if (size < 8 + 4 + 4 + 16 + 4 + 4 + 1 + 4 + 4 || size > bytes.size() - at) continue;
    const size_t storage = at + 8;
    if (Get32(bytes, storage + 4) != kStorageVersion ||
        std::memcmp(bytes.data() + storage + 8, &kAppUserModelIdKey.fmtid, 16) != 0) {
      continue;
    }
    const size_t value = storage + 24;
    uint16_t type = 0;
    std::memcpy(&type, bytes.data() + value + 9, 2);
    const uint32_t chars = Get32(bytes, value + 13);
    if (Get32(bytes, value + 4) != kAppUserModelIdKey.pid || type != kLpwstr || chars == 0 ||
        value + 17 + chars * 2 > at + size) {
      continue;
    }
    id.assign(reinterpret_cast<const wchar_t*>(bytes.data() + value + 17), chars - 1);
    bytes.erase(at, size);
    return true;
  }
  return false;
}

std::wstring PlantValue(const wchar_t* name) {
  wchar_t value[MAX_PATH * 2];
  DWORD size = sizeof(value);
  if (::RegGetValueW(HKEY_CURRENT_USER, kShellLinkStandInKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return value;
}

// The user's move between the check of the link's name and its save.
void PlantSecondName() {
  const std::wstring name = PlantValue(kPlantNameValue);
  const std::wstring target = PlantValue(kPlantTargetValue);
  if (name.empty() || target.empty()) return;
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellLinkStandInKey, kPlantNameValue);
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellLinkStandInKey, kPlantTargetValue);
  // Renamed away, as a handle that only read its attributes allows (a
  // deletion would wait for that handle), then let go.
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring away = std::wstring(temp) + L"ql-planted-away-" + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(::GetTickCount64());
  if (::MoveFileW(name.c_str(), away.c_str())) ::DeleteFileW(away.c_str());
  ::CreateHardLinkW(name.c_str(), target.c_str(), nullptr);
}

std::string ReadAll(IStream* stream) {
  std::string bytes;
  char chunk[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof(chunk), &got)) && got > 0) bytes.append(chunk, got);
  return bytes;
}

class Link final : public IShellLinkW, public IPersistFile, public IPersistStream, public IPropertyStore {
 public:
  explicit Link(IShellLinkW* inner) : inner_(inner) {
    inner_->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&inner_stream_));
  }
  ~Link() {
    if (inner_stream_) inner_stream_->Release();
    inner_->Release();
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
      *out = static_cast<IShellLinkW*>(this);
    } else if (iid == IID_IPersistFile || iid == IID_IPersist) {
      if (inner_stream_ == nullptr) return E_NOINTERFACE;
      *out = static_cast<IPersistFile*>(this);
    } else if (iid == IID_IPersistStream) {
      if (inner_stream_ == nullptr) return E_NOINTERFACE;
      *out = static_cast<IPersistStream*>(this);
    } else if (iid == IID_IPropertyStore) {
      *out = static_cast<IPropertyStore*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkW: Wine's
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD flags) override {
    return inner_->GetPath(file, size, data, flags);
  }
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override { return inner_->GetIDList(list); }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) override { return inner_->SetIDList(list); }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int size) override {
    return inner_->GetDescription(name, size);
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) override { return inner_->SetDescription(name); }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR dir, int size) override {
    return inner_->GetWorkingDirectory(dir, size);
  }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) override { return inner_->SetWorkingDirectory(dir); }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR args, int size) override { return inner_->GetArguments(args, size); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR args) override { return inner_->SetArguments(args); }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD* key) override { return inner_->GetHotkey(key); }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD key) override { return inner_->SetHotkey(key); }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override { return inner_->GetShowCmd(show); }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override { return inner_->SetShowCmd(show); }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR path, int size, int* index) override {
    return inner_->GetIconLocation(path, size, index);
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR path, int index) override {
    return inner_->SetIconLocation(path, index);
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR path, DWORD reserved) override {
    return inner_->SetRelativePath(path, reserved);
  }
  HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) override { return inner_->Resolve(window, flags); }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override { return inner_->SetPath(file); }

  // IPersist, for both persistences
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return inner_stream_->GetClassID(id); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return id_dirty_ ? S_OK : inner_stream_->IsDirty(); }

  // IPersistStream: Wine's bytes, with the id's block before their end
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (stream == nullptr) return E_POINTER;
    std::string bytes = ReadAll(stream);
    std::wstring id;
    const bool found = TakeIdBlock(bytes, id);
    IStream* wine = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (wine == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = inner_stream_->Load(wine);
    wine->Release();
    if (SUCCEEDED(hr)) {
      id_ = pending_ = id;
      has_id_ = has_pending_ = found;
      id_dirty_ = false;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override {
    if (stream == nullptr) return E_POINTER;
    PlantSecondName();
    IStream* wine = ::SHCreateMemStream(nullptr, 0);
    if (wine == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = inner_stream_->Save(wine, clear_dirty);
    std::string bytes;
    if (SUCCEEDED(hr)) {
      const LARGE_INTEGER start{};
      wine->Seek(start, STREAM_SEEK_SET, nullptr);
      bytes = ReadAll(wine);
    }
    wine->Release();
    if (FAILED(hr)) return hr;
    if (has_id_) {
      if (bytes.size() < 4 || Get32(bytes, bytes.size() - 4) != 0) return E_UNEXPECTED;
      bytes.insert(bytes.size() - 4, IdBlock(id_));
    }
    ULONG wrote = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &wrote);
    if (FAILED(hr)) return hr;
    if (wrote != bytes.size()) return STG_E_MEDIUMFULL;
    if (clear_dirty) id_dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    const HRESULT hr = inner_stream_->GetSizeMax(size);
    if (SUCCEEDED(hr) && has_id_) size->QuadPart += IdBlock(id_).size();
    return hr;
  }

  // IPersistFile: the stream's bytes in the file at the path
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR path, DWORD) override {
    IStream* file = nullptr;
    HRESULT hr = ::SHCreateStreamOnFileW(path, STGM_READ | STGM_SHARE_DENY_WRITE, &file);
    if (FAILED(hr)) return hr;
    hr = Load(file);
    file->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR path, BOOL remember) override {
    if (path == nullptr) return E_INVALIDARG;
    PlantSecondName();
    IStream* file = nullptr;
    HRESULT hr = ::SHCreateStreamOnFileW(path, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, &file);
    if (FAILED(hr)) return hr;
    hr = Save(file, remember);
    file->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* path) override {
    *path = nullptr;
    return S_FALSE;
  }

  // IPropertyStore: only the AppUserModel id
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    *count = has_id_ ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
    if (!has_id_ || index != 0) return E_INVALIDARG;
    *key = kAppUserModelIdKey;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    ::PropVariantInit(value);
    if (!SameKey(key, kAppUserModelIdKey) || !has_id_) return S_OK;  // VT_EMPTY, as Windows answers
    const std::size_t bytes = (id_.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, id_.c_str(), bytes);
    value->vt = VT_LPWSTR;
    value->pwszVal = copy;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
    if (!SameKey(key, kAppUserModelIdKey)) return S_OK;  // other properties are not kept
    if (value.vt != VT_LPWSTR || value.pwszVal == nullptr) return E_INVALIDARG;
    pending_ = value.pwszVal;
    has_pending_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Commit() override {
    if (has_pending_ && (!has_id_ || pending_ != id_)) {
      id_ = pending_;
      has_id_ = true;
      id_dirty_ = true;
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> count_{1};
  IShellLinkW* inner_;
  IPersistStream* inner_stream_ = nullptr;
  std::wstring id_, pending_;
  bool has_id_ = false, has_pending_ = false, id_dirty_ = false;
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Wine's link from shell32's own factory: the registry points here.
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    HMODULE shell32 = ::LoadLibraryW(L"shell32.dll");
    auto get = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(shell32, "DllGetClassObject")));
    if (get == nullptr) return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr = get(CLSID_ShellLink, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    IShellLinkW* inner = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IShellLinkW, reinterpret_cast<void**>(&inner));
    factory->Release();
    if (FAILED(hr)) return hr;
    Link* link = new Link(inner);
    hr = link->QueryInterface(iid, out);
    link->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (clsid != CLSID_ShellLink) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
