#include "vireon_sdk/src/utils/rsa.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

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
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct OsslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using OsslPtr = std::unique_ptr<void, OsslFree>;

BioPtr MemoryBio(std::string_view pem) {
  if (pem.empty() || pem.size() > INT_MAX) return nullptr;
  return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

BnPtr Param(const EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &value) <= 0) return nullptr;
  return BnPtr(value);
}

// The public key is input: OpenSSL's own reader takes bytes after the
// SubjectPublicKeyInfo and encrypts under exponents 0, 1 or any even number,
// where exponent 1 sends the padded plaintext, session key included, in the
// clear. Only one whole "PUBLIC KEY" block of an RSA key with an odd modulus
// and an odd exponent of at least 3 is taken.
PkeyPtr ReadPublicKey(std::string_view pem) {
  BioPtr bio = MemoryBio(pem);
  if (!bio) return nullptr;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long der_length = 0;
  const int read = PEM_read_bio(bio.get(), &name, &header, &der, &der_length);
  OsslPtr owned_name(name), owned_header(header), owned_der(der);
  if (read <= 0 || name == nullptr || std::string_view(name) != PEM_STRING_PUBLIC || header == nullptr ||
      *header != '\0' || der == nullptr || der_length <= 0)
    return nullptr;
  const unsigned char* cursor = der;
  PkeyPtr key(d2i_PUBKEY(nullptr, &cursor, der_length));
  if (!key || cursor != der + der_length || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
  // The reader takes some encodings that are not DER (an INTEGER with its sign
  // bit set reads as a positive number): the key must be exactly what it
  // encodes to.
  const int canonical_length = i2d_PUBKEY(key.get(), nullptr);
  if (canonical_length != der_length) return nullptr;
  std::string canonical(static_cast<size_t>(canonical_length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(canonical.data());
  if (i2d_PUBKEY(key.get(), &out) != canonical_length ||
      canonical != std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(der_length)))
    return nullptr;
  const BnPtr modulus = Param(key.get(), OSSL_PKEY_PARAM_RSA_N);
  const BnPtr exponent = Param(key.get(), OSSL_PKEY_PARAM_RSA_E);
  if (!modulus || !exponent || !BN_is_odd(modulus.get()) || !BN_is_odd(exponent.get()) ||
      BN_is_one(exponent.get()))
    return nullptr;
  return key;
}

PkeyPtr ReadPrivateKey(std::string_view pem) {
  BioPtr bio = MemoryBio(pem);
  if (!bio) return nullptr;
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
  return key;
}

using Init = int (*)(EVP_PKEY_CTX*);
using Run = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

std::optional<std::string> Transform(std::string_view pem, bool is_private, Init init, Run run,
                                     const void* bytes, size_t length) {
  if (bytes == nullptr && length != 0) return std::nullopt;
  return Guarded(std::optional<std::string>{}, [&]() -> std::optional<std::string> {
    PkeyPtr key = is_private ? ReadPrivateKey(pem) : ReadPublicKey(pem);
    if (!key) return std::nullopt;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
      return std::nullopt;
    const auto* in = static_cast<const unsigned char*>(bytes);
    size_t out_len = 0;
    if (run(ctx.get(), nullptr, &out_len, in, length) <= 0) return std::nullopt;
    std::string out(out_len, '\0');
    if (run(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len, in, length) <= 0)
      return std::nullopt;
    out.resize(out_len);
    return out;
  });
}

}  // namespace

std::optional<std::string> RsaPublicEncrypt(std::string_view public_key_pem, const void* bytes,
                                            size_t length) {
  return Transform(public_key_pem, false, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, bytes, length);
}

std::optional<std::string> RsaPrivateDecrypt(std::string_view private_key_pem, const void* bytes,
                                             size_t length) {
  return Transform(private_key_pem, true, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, bytes, length);
}

}  // namespace vireon::utils
