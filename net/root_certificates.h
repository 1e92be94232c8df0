// What the installer's HTTPS requests trust: a server whose certificate the
// machine's own chain engine accepts for its name (base/machine_chain.h: the
// machine's stores and the roots the system retrieves on first use, judged
// afresh at every server). Not the running user's own roots: any program of
// that user may add one, and with a proxy of the user's choice forge every
// answer the elevated installer reads.
//
// Both HTTP stacks ask here, once the connection to a server is secured and
// before anything is sent on it: their own checks would take the user's
// roots as well (WinHTTP), or only the roots they were given (libcurl), and
// left to Schannel's automatic check, Wine accepts any certificate.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <string>

namespace net {

// Whether the machine trusts `certificate` (a server's, with the
// intermediates it sent in its own store) for `host`: its chain for server
// authentication ends in a root the machine trusts, every certificate in it
// is within its dates and none is known to be revoked (a revocation list that
// cannot be reached does not fail it), and the certificate names the host.
// 0 when it passes; else the reason (a CERT_E_* or Windows error code).
uint32_t ServerCertificateTrust(PCCERT_CONTEXT certificate, const std::wstring& host);

// Has the system make the machine's chain engine, which reads the machine's
// stores at its first chain: a few hundred milliseconds under Wine that the
// first judged server need not wait for.
void PrepareServerCertificateTrust();

}  // namespace net
