// An engine library for the archive tests whose listing lies: the real engine
// beside it (7za.dll) opens and unpacks every archive, but each file item is
// listed with the size this library was told (SetListedSize; 1 byte until
// then), so that a test can show what the archive layer does when an archive
// says it holds less, or more, than it unpacks to.
#include <windows.h>

#include <atomic>
#include <string>

#include "archive/seven_zip_interfaces.h"

namespace {

std::atomic<UINT64> g_listed_size{1};

class ListingThatLies final : public arc::IInArchive {
 public:
  explicit ListingThatLies(arc::IInArchive* engine) : engine_(engine) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == arc::IID_IInArchive) {
      *out = static_cast<arc::IInArchive*>(this);
      AddRef();
      return S_OK;
    }
    return engine_->QueryInterface(iid, out);  // the engine's own settings
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      engine_->Release();
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE Open(arc::IInStream* stream, const UINT64* max_check_start_position,
                                 arc::IArchiveOpenCallback* open_callback) override {
    return engine_->Open(stream, max_check_start_position, open_callback);
  }
  HRESULT STDMETHODCALLTYPE Close() override { return engine_->Close(); }
  HRESULT STDMETHODCALLTYPE GetNumberOfItems(UINT32* count) override { return engine_->GetNumberOfItems(count); }
  HRESULT STDMETHODCALLTYPE GetProperty(UINT32 index, PROPID prop_id, PROPVARIANT* value) override {
    const HRESULT result = engine_->GetProperty(index, prop_id, value);
    if (result == S_OK && prop_id == arc::kpidSize && value->vt == VT_UI8) value->uhVal.QuadPart = g_listed_size;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Extract(const UINT32* indices, UINT32 count, INT32 test_mode,
                                    arc::IArchiveExtractCallback* callback) override {
    return engine_->Extract(indices, count, test_mode, callback);
  }
  HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID prop_id, PROPVARIANT* value) override {
    return engine_->GetArchiveProperty(prop_id, value);
  }
  HRESULT STDMETHODCALLTYPE GetNumberOfProperties(UINT32* count) override {
    return engine_->GetNumberOfProperties(count);
  }
  HRESULT STDMETHODCALLTYPE GetPropertyInfo(UINT32 index, BSTR* name, PROPID* prop_id, VARTYPE* type) override {
    return engine_->GetPropertyInfo(index, name, prop_id, type);
  }
  HRESULT STDMETHODCALLTYPE GetNumberOfArchiveProperties(UINT32* count) override {
    return engine_->GetNumberOfArchiveProperties(count);
  }
  HRESULT STDMETHODCALLTYPE GetArchivePropertyInfo(UINT32 index, BSTR* name, PROPID* prop_id,
                                                   VARTYPE* type) override {
    return engine_->GetArchivePropertyInfo(index, name, prop_id, type);
  }

 private:
  arc::IInArchive* engine_;
  std::atomic<ULONG> references_{1};
};

// The real engine, loaded once from this library's own folder.
arc::CreateObjectFunc RealCreateObject() {
  static const arc::CreateObjectFunc create = [] {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&g_listed_size), &self);
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring engine(path, length);
    engine.resize(engine.find_last_of(L'\\') + 1);
    engine += L"7za.dll";
    HMODULE module = ::LoadLibraryW(engine.c_str());
    return module == nullptr ? nullptr
                             : reinterpret_cast<arc::CreateObjectFunc>(
                                   reinterpret_cast<void (*)()>(::GetProcAddress(module, "CreateObject")));
  }();
  return create;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI CreateObject(const GUID* class_id, const GUID* interface_id,
                                                             void** out) {
  const arc::CreateObjectFunc create = RealCreateObject();
  if (create == nullptr) return E_FAIL;
  if (*interface_id != arc::IID_IInArchive) return create(class_id, interface_id, out);
  arc::IInArchive* engine = nullptr;
  const HRESULT result = create(class_id, interface_id, reinterpret_cast<void**>(&engine));
  if (result != S_OK) return result;
  *out = static_cast<arc::IInArchive*>(new ListingThatLies(engine));
  return S_OK;
}

extern "C" __declspec(dllexport) void WINAPI SetListedSize(UINT64 size) { g_listed_size = size; }
