// Authenticode checks of program files: whether a file's embedded signature
// holds (the signed hash matches the file and the certificate chain is
// accepted), and whether it was made by the same signer as another file.
//
// The installer runs elevated: a program it downloads, or a library it finds
// in the folder it was started from (which the user can write), is run only
// when it comes from the signer this build signs its own programs with.
#pragma once

#include <string>
#include <string_view>

#include "base/scoped_handle.h"

namespace base {

enum class SignerMatch {
  kSameSigner,          // valid signature, same signer certificate
  kReferenceNotSigned,  // the file to compare against carries no signature
  kNotSigned,           // the file carries no signature
  kInvalid,             // a signature that does not hold (changed file, refused chain)
  kOtherSigner,         // valid, but another signer
};

struct SignerCheck {
  SignerMatch match = SignerMatch::kNotSigned;
  // What the trust provider answered for the file (0: the signature holds).
  long trust_status = 0;
};

// The trust provider's answer for the file's embedded signature: 0 when it
// holds, else its TRUST_E_* / CERT_E_* code. No UI, no revocation lookups.
// With `open_file` (the file at `path`, open for reading), the provider
// reads the file through that handle instead of opening the name again.
long VerifyEmbeddedSignature(const std::wstring& path, HANDLE open_file = nullptr);

// The encoded (DER) leaf certificate of the primary signer of the file's
// embedded signature; empty when there is none or it cannot be read.
std::string SignerCertificate(const std::wstring& path);

// Whether `path` carries a valid signature (the chain holds) whose signer
// certificate names the same subject, issued by the same issuer under the same
// issuing key, as the one that signed `reference`, both in chains that the
// machine's own certificate stores trust (not the user's): a renewed
// certificate of the same signer passes. An unsigned reference trusts nothing.
SignerCheck CheckSameSigner(const std::wstring& path, const std::wstring& reference);

// CheckSameSigner against our signer: the certificate this build signs its
// programs with, compiled in (base/build_signer.h), never read from this
// program's own file.
SignerCheck CheckOurSigner(const std::wstring& path);

// CheckOurSigner for a file the caller holds open for reading: the signature
// and the signer certificate are both read through `file`, never by a name
// that might lead elsewhere by now; `path` only names the file to the trust
// provider and the log.
SignerCheck CheckOurSignerOfOpenFile(HANDLE file, const std::wstring& path);

// The one gate before this elevated program starts or loads a file that did
// not come from the system folder or from its own resources: true when
// CheckOurSigner finds the same signer. Otherwise one line of the product log
// names `what` (the road, say "component setup"), the file and the reason, and
// the answer is false.
bool SignedByOurSigner(const std::wstring& path, std::string_view what);

// SignedByOurSigner for a file about to be started or loaded by its path: the
// file is opened first as itself, without write or delete sharing, and
// checked while it is held (a link, junction or folder at its own name is
// refused, never followed: base/held_file.h OpenPlainFile); the handle comes back only when the check passes (else it is empty,
// with one log line). While the caller keeps it, nobody can change the checked
// file, rename it away or put another under its name, so what starts or loads
// is what was checked. Kept until the program has started (or ended, when it
// is waited for) or the library is loaded.
ScopedKernelHandle HoldIfSignedByOurSigner(const std::wstring& path, std::string_view what);

// Has the system make the chain engine of the running user, on which the
// trust provider builds every signer's chain (VerifyEmbeddedSignature): the
// first check otherwise makes it, and under Wine that reads the user's
// certificate stores, 50-250 ms in which a component setup waits to start.
// Nothing is read from a file and nothing is judged: the chain built is the
// compiled-in signer's, and thrown away. Each check still decides alone.
void PrepareSignatureChecks();

// A short name of the result, for the log.
const char* SignerMatchName(SignerMatch match);

}  // namespace base
