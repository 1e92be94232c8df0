// RSA decryption with PKCS#1 v1.5 padding through OpenSSL's EVP interface:
// the collector's side of the session key, never linked into the client.
#include "vireon_sdk/src/utils/rsa_private.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <memory>
#include <string>

#include "vireon_sdk/src/utils/guarded.h"

namespace vireon::utils {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

PkeyPtr ReadPrivateKey(std::string_view pem) {
  if (pem.empty() || pem.size() > INT_MAX) return nullptr;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
  return key;
}

}  // namespace

std::optional<std::string> RsaPrivateDecrypt(std::string_view private_key_pem, const void* bytes, size_t length) {
  if (bytes == nullptr && length != 0) return std::nullopt;
  return Guarded(std::optional<std::string>{}, [&]() -> std::optional<std::string> {
    PkeyPtr key = ReadPrivateKey(private_key_pem);
    if (!key) return std::nullopt;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
      return std::nullopt;
    const auto* in = static_cast<const unsigned char*>(bytes);
    size_t out_len = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &out_len, in, length) <= 0) return std::nullopt;
    std::string out(out_len, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len, in, length) <= 0)
      return std::nullopt;
    out.resize(out_len);
    return out;
  });
}

}  // namespace vireon::utils
