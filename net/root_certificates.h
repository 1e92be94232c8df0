// What the installer's HTTPS requests trust: the roots of the machine (the
// local machine's "ROOT" store) and nothing else. Not the running user's own
// roots: any program of that user may add one, and with a proxy of the user's
// choice forge every answer the elevated installer reads.
//
// Both HTTP stacks take their roots from here. libcurl is given them as PEM
// text: its Schannel back end checks the chain and the host name itself only
// when it is given the roots; left to Schannel's automatic check, Wine accepts
// any certificate. WinHTTP checks against the user's roots as well as the
// machine's, so its client judges each server certificate again with
// ServerCertificateTrust.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <string>

namespace net {

// Read once per process; empty when the store cannot be opened.
const std::string& RootCertificatesPem();

// Whether the machine trusts `certificate` (a server's, with the
// intermediates it sent in its own store) for `host`, as libcurl's check
// does: the chain ends in a root of the machine's store, every certificate in
// it is within its dates and none is known to be revoked (a revocation list
// that cannot be reached does not fail it), and the certificate names the
// host. 0 when it passes; else the reason (a CERT_E_* or Windows error code).
uint32_t ServerCertificateTrust(PCCERT_CONTEXT certificate, const std::wstring& host);

}  // namespace net
