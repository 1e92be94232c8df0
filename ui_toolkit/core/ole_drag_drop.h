// The toolkit's own OLE drag-and-drop objects: a data object with its format
// enumerator, a drop source, a drop target (the base of every paint manager)
// and a holder of the shell's drag-image helper. Their IUnknown is the
// toolkit's (unknown_impl.h): they live on the UI thread.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <vector>

#include "ui_toolkit/core/unknown_impl.h"

namespace SkinUI {

class CIDropSource;

class CIDataObject : public CUnknownImpl<IDataObject, IID_IDataObject> {
 public:
  explicit CIDataObject(CIDropSource* source);

  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP QueryGetData(FORMATETC* format) override;
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  STDMETHODIMP DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
  STDMETHODIMP DUnadvise(DWORD connection) override;
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** out) override;

  // Fills |dest| with a copy of |src| that the receiver may release on its own.
  static bool CopyMedium(STGMEDIUM* dest, const STGMEDIUM* src, const FORMATETC* format);

 private:
  ~CIDataObject() override;

  CIDropSource* drop_source_;  // not counted
  std::vector<FORMATETC*> formats_;
  std::vector<STGMEDIUM*> media_;  // index-parallel to formats_
};

class CEnumFormatEtc : public CUnknownImpl<IEnumFORMATETC, IID_IEnumFORMATETC> {
 public:
  explicit CEnumFormatEtc(const std::vector<FORMATETC>& formats);
  explicit CEnumFormatEtc(const std::vector<FORMATETC*>& formats);

  STDMETHODIMP Next(ULONG count, FORMATETC* formats, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumFORMATETC** out) override;

 private:
  ~CEnumFormatEtc() override;

  std::vector<FORMATETC> formats_;  // each owns its own target device copy
  int index_ = 0;
};

class CIDropSource : public CUnknownImpl<IDropSource, IID_IDropSource> {
 public:
  CIDropSource() = default;

  STDMETHODIMP QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override;
  STDMETHODIMP GiveFeedback(DWORD effect) override;

  bool IsDropped() const { return dropped_; }

 private:
  ~CIDropSource() override = default;

  bool dropped_ = false;
};

// A window's drop target. The object is embedded (the paint manager), so
// Release never deletes it. The owner registers the window with OLE and says
// which formats it takes; until then no drop is allowed.
class CIDropTarget : public CEmbeddedUnknownImpl<IDropTarget, IID_IDropTarget> {
 public:
  CIDropTarget();

  STDMETHODIMP DragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;
  STDMETHODIMP DragOver(DWORD key_state, POINTL pt, DWORD* effect) override;
  STDMETHODIMP DragLeave() override;
  STDMETHODIMP Drop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;
  ~CIDropTarget() override;

  // Takes the dropped medium; true when the drop was taken. The medium stays
  // the target's: it is released after this returns, so keep a copy.
  virtual bool OnDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) = 0;

  void SetDropTargetWindow(HWND hwnd) { target_hwnd_ = hwnd; }
  HWND GetDropTargetWindow() const { return target_hwnd_; }
  void AddSupportedFormat(const FORMATETC& format) { accepted_.push_back(format); }

 private:
  bool QueryDrop(DWORD key_state, DWORD* effect);

  HWND target_hwnd_ = nullptr;
  bool allow_drop_ = false;
  IDropTargetHelper* helper_ = nullptr;
  std::vector<FORMATETC> accepted_;
  int matched_ = -1;  // index into accepted_, or -1
};

// Owns the shell's IDragSourceHelper when the platform has one.
class CDragSourceHelper {
 public:
  CDragSourceHelper();
  ~CDragSourceHelper();
  CDragSourceHelper(const CDragSourceHelper&) = delete;
  CDragSourceHelper& operator=(const CDragSourceHelper&) = delete;

  bool IsAvailable() const { return helper_ != nullptr; }
  HRESULT InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data);

 private:
  IDragSourceHelper* helper_ = nullptr;
};

}  // namespace SkinUI
