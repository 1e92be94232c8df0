// RSA public-key encryption with PKCS#1 v1.5 (type 2) padding on OpenSSL's
// bignum arithmetic alone: the PEM text and the DER SubjectPublicKeyInfo are
// read here and the padding is built here from the platform's random source.
// OpenSSL's EVP route to the same operation brings its decoders, providers and
// random generator into the client, about a megabyte of the shipped installer.
//
// The key is input, so it is read strictly: one "PUBLIC KEY" block, whose
// DER is exactly one SubjectPublicKeyInfo of algorithm rsaEncryption (NULL
// parameters) with nothing after it, both INTEGERs minimal and positive, an
// odd modulus and an odd exponent of at least 3 below the modulus. Exponent 1
// would send the padded plaintext, session key included, in the clear.
//
// Constant time is not needed: every input of the operation is public but
// the padded block, and the public exponent does not depend on it.
#include "vireon_sdk/src/utils/rsa.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "vireon_sdk/src/utils/base64.h"
#include "vireon_sdk/src/utils/guarded.h"
#include "vireon_sdk/src/utils/secure_random.h"

namespace vireon::utils {
namespace {

// OpenSSL's own bounds for RSA public-key operations (rsa_ossl.c).
constexpr size_t kMaxModulusBits = 16384;
constexpr size_t kSmallModulusBits = 3072;
constexpr size_t kMaxLargeKeyExponentBits = 64;
// 0x00 0x02, at least eight nonzero random bytes, 0x00.
constexpr size_t kPkcs1Overhead = 11;

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;

struct PublicKey {
  std::string_view modulus;   // big-endian, no leading zero byte
  std::string_view exponent;  // big-endian, no leading zero byte
};

// The base64 body of the text's first PEM block when it is a "PUBLIC KEY"
// block without headers; lines end in "\n" or "\r\n".
std::optional<std::string> PemBody(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kPublicBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kPublicEnd = "-----END PUBLIC KEY-----";
  bool in_block = false;
  std::string body;
  while (!pem.empty()) {
    const size_t eol = pem.find('\n');
    std::string_view line = pem.substr(0, eol);
    pem = eol == std::string_view::npos ? std::string_view() : pem.substr(eol + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!in_block) {
      if (line.substr(0, kBegin.size()) != kBegin) continue;  // text before the block
      if (line != kPublicBegin) return std::nullopt;
      in_block = true;
    } else if (line == kPublicEnd) {
      return body;
    } else {
      body.append(line);  // Base64Decode refuses anything but the alphabet
    }
  }
  return std::nullopt;
}

// One DER element of `tag` at the front of `*in`: its contents, with `*in`
// moved past it. Definite minimal lengths only.
std::optional<std::string_view> TakeElement(std::string_view* in, unsigned char tag) {
  std::string_view s = *in;
  if (s.size() < 2 || static_cast<unsigned char>(s[0]) != tag) return std::nullopt;
  size_t length = static_cast<unsigned char>(s[1]);
  s.remove_prefix(2);
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    // 0x80 is the indefinite form; four length bytes are far beyond any key.
    if (count == 0 || count > 4 || s.size() < count || s[0] == '\0') return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(s[i]);
    if (length < 0x80) return std::nullopt;  // the short form was required
    s.remove_prefix(count);
  }
  if (length > s.size()) return std::nullopt;
  *in = s.substr(length);
  return s.substr(0, length);
}

// A DER INTEGER that is positive and minimally encoded, without its sign byte.
std::optional<std::string_view> TakePositiveInteger(std::string_view* in) {
  auto value = TakeElement(in, 0x02);
  if (!value || value->empty() || (static_cast<unsigned char>((*value)[0]) & 0x80)) return std::nullopt;
  if ((*value)[0] == '\0') {
    if (value->size() == 1) return std::nullopt;  // zero
    // A sign byte only where the next byte's top bit needs it.
    if (!(static_cast<unsigned char>((*value)[1]) & 0x80)) return std::nullopt;
    value->remove_prefix(1);
  }
  return value;
}

// SubjectPublicKeyInfo { AlgorithmIdentifier { rsaEncryption, NULL },
//                        BIT STRING { RSAPublicKey { n, e } } }
std::optional<PublicKey> ParseSpki(std::string_view der) {
  static constexpr unsigned char kRsaAlgorithm[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                                                    0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
  auto spki = TakeElement(&der, 0x30);
  if (!spki || !der.empty()) return std::nullopt;
  auto algorithm = TakeElement(&*spki, 0x30);
  if (!algorithm || *algorithm != std::string_view(reinterpret_cast<const char*>(kRsaAlgorithm), sizeof(kRsaAlgorithm)))
    return std::nullopt;
  auto bits = TakeElement(&*spki, 0x03);
  if (!bits || !spki->empty() || bits->empty() || (*bits)[0] != '\0') return std::nullopt;
  bits->remove_prefix(1);  // no unused bits
  auto rsa_key = TakeElement(&*bits, 0x30);
  if (!rsa_key || !bits->empty()) return std::nullopt;
  const auto modulus = TakePositiveInteger(&*rsa_key);
  if (!modulus) return std::nullopt;
  const auto exponent = TakePositiveInteger(&*rsa_key);
  if (!exponent || !rsa_key->empty()) return std::nullopt;
  return PublicKey{*modulus, *exponent};
}

// Big-endian without leading zeros.
size_t BitLength(std::string_view v) { return (v.size() - 1) * 8 + std::bit_width(static_cast<unsigned char>(v[0])); }

// Both big-endian without leading zeros: compares as numbers.
bool Less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : std::memcmp(a.data(), b.data(), a.size()) < 0;
}

bool KeyIsUsable(const PublicKey& key) {
  const auto last = [](std::string_view v) { return static_cast<unsigned char>(v.back()); };
  if (!(last(key.modulus) & 1) || !(last(key.exponent) & 1)) return false;
  if (key.exponent.size() == 1 && last(key.exponent) == 1) return false;
  if (!Less(key.exponent, key.modulus)) return false;
  const size_t modulus_bits = BitLength(key.modulus);
  if (modulus_bits > kMaxModulusBits) return false;
  if (modulus_bits > kSmallModulusBits && BitLength(key.exponent) > kMaxLargeKeyExponentBits) return false;
  return true;
}

// EB = 0x00 || 0x02 || PS (nonzero random bytes) || 0x00 || message.
bool Pad(unsigned char* block, size_t size, const unsigned char* message, size_t length) {
  if (size < kPkcs1Overhead || length > size - kPkcs1Overhead) return false;
  const size_t ps_length = size - 3 - length;
  unsigned char* ps = block + 2;
  block[0] = 0x00;
  block[1] = 0x02;
  if (!SecureRandomBytes(ps, ps_length)) return false;
  for (size_t i = 0; i < ps_length; ++i) {
    while (ps[i] == 0) {
      if (!SecureRandomBytes(&ps[i], 1)) return false;
    }
  }
  block[2 + ps_length] = 0x00;
  if (length != 0) std::memcpy(block + 3 + ps_length, message, length);
  return true;
}

BnPtr ToBn(std::string_view bytes) {
  return BnPtr(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

std::optional<std::string> Encrypt(std::string_view pem, const unsigned char* message, size_t length) {
  const auto body = PemBody(pem);
  if (!body) return std::nullopt;
  const auto der = Base64Decode(*body);
  if (!der) return std::nullopt;
  const auto key = ParseSpki(*der);
  if (!key || !KeyIsUsable(*key)) return std::nullopt;

  const size_t size = key->modulus.size();
  std::string block(size, '\0');
  auto* block_bytes = reinterpret_cast<unsigned char*>(block.data());
  if (!Pad(block_bytes, size, message, length)) return std::nullopt;

  std::string out(size, '\0');
  const BnCtxPtr ctx(BN_CTX_new());
  const BnPtr n = ToBn(key->modulus), e = ToBn(key->exponent), m = ToBn(block), c(BN_new());
  OPENSSL_cleanse(block.data(), block.size());
  const bool ok = ctx && n && e && m && c && BN_ucmp(m.get(), n.get()) < 0 &&
                  BN_mod_exp_mont(c.get(), m.get(), e.get(), n.get(), ctx.get(), nullptr) == 1 &&
                  BN_bn2binpad(c.get(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size)) ==
                      static_cast<int>(size);
  if (m) BN_clear(m.get());
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> RsaPublicEncrypt(std::string_view public_key_pem, const void* bytes,
                                            size_t length) {
  if (bytes == nullptr && length != 0) return std::nullopt;
  return Guarded(std::optional<std::string>{}, [&]() -> std::optional<std::string> {
    return Encrypt(public_key_pem, static_cast<const unsigned char*>(bytes), length);
  });
}

}  // namespace vireon::utils
