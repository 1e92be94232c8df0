// Certificate chains as the machine trusts them: built by the system's chain
// engine for the local machine (the machine's certificate stores, and the
// roots the system retrieves on first use), never with the running user's
// own stores, where any program of that user may add a root.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "base/cert_handles.h"

namespace base {

// The chain of `certificate`, with its intermediates also looked for in
// `extra` (the certificates that came with it; may be null), built for the
// extended key usage `usage` (an object identifier; null: any) with
// CertGetCertificateChain's `flags`. Its trust status is the caller's to
// judge. Empty when no chain could be built, with the reason in
// GetLastError.
//
// A chain that reaches no trusted root is built once more against the
// machine's ROOT store as it stands at this call: an engine may keep the
// stores as it first read them in this process (Windows keeps its own in
// step with them, Wine's keeps what it read), and a root the machine gained
// since is the machine's all the same.
ScopedCertChain MachineCertificateChain(PCCERT_CONTEXT certificate, HCERTSTORE extra, const char* usage, DWORD flags);

}  // namespace base
