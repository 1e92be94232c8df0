// A root certificate in a ROOT store of the registry: the running user's own,
// as any program of that user may put one there, or the machine's, as an
// administrator's tool (or the system's retrieval of a root on first use)
// adds one while programs run. An entry of the hive, in the form the system's
// registry store keeps. Taken out again when the object goes.
#pragma once

#include <windows.h>

#include <string>

namespace testing_process {

class TrustedRoot {
 public:
  // `hive`: HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE; `pem`: one certificate
  // in PEM form.
  TrustedRoot(HKEY hive, const std::string& pem);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

  bool planted() const { return planted_; }
  // The certificate as planted (DER).
  const std::string& der() const { return der_; }

 private:
  HKEY hive_;
  std::wstring key_;
  std::string der_;
  bool planted_ = false;
};

// A root in the running user's own store only.
class UserTrustedRoot : public TrustedRoot {
 public:
  explicit UserTrustedRoot(const std::string& pem) : TrustedRoot(HKEY_CURRENT_USER, pem) {}
};

}  // namespace testing_process
