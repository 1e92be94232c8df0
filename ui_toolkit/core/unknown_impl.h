// IUnknown for the toolkit's own COM objects: one interface (with the ones it
// derives from) besides IUnknown, and a reference count. They live on the UI
// thread, so the count is a plain integer. An object embedded in its owner
// (`CEmbeddedUnknownImpl`) is never deleted by its last Release.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace SkinUI {

// `kIids` name `Interface` and the interfaces it derives from, which all
// answer with the same pointer.
template <bool kDeletes, typename Interface, const IID&... kIids>
class CUnknownBase : public Interface {
 public:
  CUnknownBase(const CUnknownBase&) = delete;
  CUnknownBase& operator=(const CUnknownBase&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && !((iid == kIids) || ...)) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++ref_); }
  STDMETHODIMP_(ULONG) Release() override {
    const long left = --ref_;
    if constexpr (kDeletes) {
      if (left == 0) delete this;
    }
    return static_cast<ULONG>(left);
  }

 protected:
  CUnknownBase() = default;
  // Virtual so that the last Release deletes the whole object; it comes after
  // the interface's methods in the table, which COM callers never look past.
  virtual ~CUnknownBase() = default;

 private:
  long ref_ = 0;
};

template <typename Interface, const IID&... kIids>
using CUnknownImpl = CUnknownBase<true, Interface, kIids...>;
template <typename Interface, const IID&... kIids>
using CEmbeddedUnknownImpl = CUnknownBase<false, Interface, kIids...>;

}  // namespace SkinUI
