// A root certificate in the running user's own ROOT store, as any program of
// that user may put one there: an entry of their registry hive, in the form
// the system's registry store keeps. Taken out again when the object goes.
#pragma once

#include <string>

namespace testing_process {

class UserTrustedRoot {
 public:
  // `pem`: one certificate in PEM form.
  explicit UserTrustedRoot(const std::string& pem);
  ~UserTrustedRoot();
  UserTrustedRoot(const UserTrustedRoot&) = delete;
  UserTrustedRoot& operator=(const UserTrustedRoot&) = delete;

  bool planted() const { return planted_; }
  // The certificate as planted (DER).
  const std::string& der() const { return der_; }

 private:
  std::wstring key_;
  std::string der_;
  bool planted_ = false;
};

}  // namespace testing_process
