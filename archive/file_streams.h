// The engine's view of Windows files: a reading stream for archives and
// inputs, a writing stream for extracted files and new archives. Streams
// answer HRESULTs and never throw; they keep no buffer of their own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "archive/com_object.h"
#include "archive/seven_zip_interfaces.h"
#include "archive/unpack_bound.h"
#include "base/scoped_handle.h"

namespace arc {

// Reads and writes are split into calls of at most this many bytes.
inline constexpr uint32_t kMaxIoChunk = 4194304;

// HRESULT of the calling thread's last Win32 error; E_FAIL when there is none.
HRESULT LastErrorResult();

// The call that closes a file handle. A test puts its own in place to stand
// for a close that reports data the system could not write behind (a share,
// a disk that filled up), which no local disk produces on demand. Returns
// the one it replaced; nullptr puts CloseHandle back.
using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);
CloseHandleFunction SetCloseHandleForTesting(CloseHandleFunction close);

// One file handle; closing reports whether the system accepted it, so a
// failed flush of written data is not lost.
class FileHandle {
 public:
  bool IsOpen() const noexcept { return handle_.IsValid(); }
  HANDLE Get() const noexcept { return handle_.Get(); }
  bool Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition);
  // A handle of its own to the file `file` is open on (the same file, its
  // sharing and its position); `file` stays the caller's.
  bool Duplicate(HANDLE file);
  bool Close() noexcept;
  bool Seek(int64_t offset, DWORD origin, uint64_t* new_position) noexcept;

 private:
  base::ScopedKernelHandle handle_;
};

class CInFileStream final : public IInStream,
                            public IStreamGetSize,
                            public IStreamGetProps,
                            public IStreamGetProps2,
                            public CMyUnknownImp {
 public:
  CInFileStream() = default;
  virtual ~CInFileStream() = default;

  // Read access; others may read (or also write, with the second form).
  bool Open(const std::wstring& path);
  bool OpenShared(const std::wstring& path);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
  ARC_IMPLEMENT_ADDREF_RELEASE

  HRESULT STDMETHODCALLTYPE Read(void* data, UINT32 size, UINT32* processed) noexcept override;
  HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 origin, UINT64* new_position) noexcept override;
  HRESULT STDMETHODCALLTYPE GetSize(UINT64* size) noexcept override;
  HRESULT STDMETHODCALLTYPE GetProps(UINT64* size, FILETIME* ctime, FILETIME* atime, FILETIME* mtime,
                                     UINT32* attrib) noexcept override;
  HRESULT STDMETHODCALLTYPE GetProps2(StreamFileProps* props) noexcept override;

 private:
  FileHandle file_;
  bool report_hard_links_ = false;
};

class COutFileStream final : public IOutStream, public CMyUnknownImp {
 public:
  COutFileStream() = default;
  virtual ~COutFileStream() = default;

  // Create-always set: create or truncate; clear: a new file only (fails with
  // ERROR_FILE_EXISTS when one is there).
  bool Create(const std::wstring& path, bool create_always);
  bool Open(const std::wstring& path, DWORD creation_disposition);
  // Writes into the file the caller holds open in `file` (for writing), from
  // its position on, rather than into one opened by name.
  bool Attach(HANDLE file);
  // Every later write is counted against `bound` first: one that would pass
  // it writes nothing and fails with the bound's code.
  void CountAgainst(std::shared_ptr<UnpackBound> bound) { bound_ = std::move(bound); }
  HRESULT Close() noexcept;
  bool SetModificationTime(const FILETIME& mtime) noexcept;
  uint64_t WrittenSize() const noexcept { return written_; }
  // The result of the last write that failed (S_OK while none has): the
  // engine passes it on without saying which file it was writing.
  HRESULT WriteError() const noexcept { return write_error_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
  ARC_IMPLEMENT_ADDREF_RELEASE

  HRESULT STDMETHODCALLTYPE Write(const void* data, UINT32 size, UINT32* processed) noexcept override;
  HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 origin, UINT64* new_position) noexcept override;
  HRESULT STDMETHODCALLTYPE SetSize(UINT64 new_size) noexcept override;

 private:
  FileHandle file_;
  uint64_t written_ = 0;
  HRESULT write_error_ = S_OK;
  std::shared_ptr<UnpackBound> bound_;
};

}  // namespace arc
