// The signer this build signs its programs with, compiled in: the one signer
// the installer trusts for what it starts and loads. Taken from the build,
// not from the program's own file, which lies where its user put it: a file
// swapped in under its name before the first look would bring its own signer.
#pragma once

#include <string_view>

namespace base {

// The signer's certificate, encoded (DER).
std::string_view BuildSignerCertificate();

// The public key info of the certificate that issued it, encoded (DER).
std::string_view BuildSignerIssuerKeyInfo();

}  // namespace base
