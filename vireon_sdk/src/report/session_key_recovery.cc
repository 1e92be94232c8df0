#include "vireon_sdk/src/report/session_key_recovery.h"

#include "vireon_sdk/src/report/session_key.h"
#include "vireon_sdk/src/utils/base64.h"
#include "vireon_sdk/src/utils/guarded.h"
#include "vireon_sdk/src/utils/rsa_private.h"

namespace vireon {

std::string RecoverSessionKey(std::string_view vir_key, std::string_view private_key_pem) {
  if (vir_key == kDefaultEncryptedSessionKey) return std::string(kDefaultSessionKeyText);
  return utils::Guarded(std::string(), [&] {
    const auto cipher = utils::Base64Decode(vir_key);
    if (!cipher) return std::string();
    auto key = utils::RsaPrivateDecrypt(private_key_pem, cipher->data(), cipher->size());
    if (!key || key->size() != 16) return std::string();
    return std::move(*key);
  });
}

}  // namespace vireon
