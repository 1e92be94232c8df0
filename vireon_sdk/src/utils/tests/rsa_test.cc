#include "vireon_sdk/src/utils/rsa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vireon_sdk/keys/collector_private_key.h"
#include "vireon_sdk/src/report/collector_public_key.h"
#include "vireon_sdk/src/utils/base64.h"
#include "vireon_sdk/src/utils/rsa_private.h"

namespace vireon::utils {
namespace {

TEST(Rsa, TheCarriedPublicKeyOpensWithTheCollectorsPrivateKey) {
  const std::string key_text = "0123456789ABCDEF";
  const auto first = RsaPublicEncrypt(kCollectorPublicKeyPem, key_text.data(), key_text.size());
  const auto second = RsaPublicEncrypt(kCollectorPublicKeyPem, key_text.data(), key_text.size());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->size(), 128u);  // a 1024-bit key
  EXPECT_NE(*first, *second) << "PKCS#1 v1.5 padding is random";
  EXPECT_EQ(RsaPrivateDecrypt(kCollectorPrivateKeyPem, first->data(), first->size()), key_text);
  EXPECT_EQ(RsaPrivateDecrypt(kCollectorPrivateKeyPem, second->data(), second->size()), key_text);
}

TEST(Rsa, UnreadableKeysAndDamagedCiphertextsGiveNone) {
  const std::string text = "0123456789ABCDEF";
  const std::string too_long(118, 'x');  // PKCS#1 v1.5 fits at most 117 bytes in 128
  EXPECT_FALSE(RsaPublicEncrypt("", text.data(), text.size()));
  EXPECT_FALSE(RsaPublicEncrypt("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", text.data(),
                                text.size()));
  EXPECT_FALSE(RsaPublicEncrypt(kCollectorPrivateKeyPem, text.data(), text.size()));
  EXPECT_FALSE(RsaPublicEncrypt(kCollectorPublicKeyPem, too_long.data(), too_long.size()));
  EXPECT_TRUE(RsaPublicEncrypt(kCollectorPublicKeyPem, too_long.data(), 117));

  auto cipher = RsaPublicEncrypt(kCollectorPublicKeyPem, text.data(), text.size());
  ASSERT_TRUE(cipher);
  EXPECT_FALSE(RsaPrivateDecrypt(kCollectorPublicKeyPem, cipher->data(), cipher->size()));
  EXPECT_FALSE(RsaPrivateDecrypt(kCollectorPrivateKeyPem, cipher->data(), cipher->size() - 1));
  std::string flipped = *cipher;
  flipped[64] = static_cast<char>(flipped[64] ^ 0x01);
  const auto opened = RsaPrivateDecrypt(kCollectorPrivateKeyPem, flipped.data(), flipped.size());
  EXPECT_NE(opened, text);
}

// DER pieces for public keys made here from the carried key's modulus.
std::string Tlv(unsigned char tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  if (content.size() < 0x80) {
    out += static_cast<char>(content.size());
  } else {
    std::string length;
    for (size_t n = content.size(); n != 0; n >>= 8) length.insert(length.begin(), static_cast<char>(n & 0xFF));
    out += static_cast<char>(0x80 | length.size());
    out += length;
  }
  return out + content;
}

std::string Spki(const std::string& modulus, const std::string& exponent, const std::string& after_exponent = "") {
  const std::string rsa_oid("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 9);
  const std::string algorithm = Tlv(0x30, Tlv(0x06, rsa_oid) + std::string("\x05\x00", 2));
  const std::string rsa_key = Tlv(0x30, Tlv(0x02, modulus) + Tlv(0x02, exponent) + after_exponent);
  return Tlv(0x30, algorithm + Tlv(0x03, std::string(1, '\0') + rsa_key));
}

std::string Pem(const std::string& der, const std::string& label = "PUBLIC KEY") {
  const std::string body = Base64Encode(der.data(), der.size());
  std::string out = "-----BEGIN " + label + "-----\n";
  for (size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

std::string CarriedDer() {
  const std::string_view pem = kCollectorPublicKeyPem;
  const size_t begin = pem.find('\n') + 1;
  std::string body;
  for (char c : pem.substr(begin, pem.find("-----END") - begin))
    if (c != '\n') body += c;
  return Base64Decode(body).value_or(std::string());
}

TEST(Rsa, OnlyAWholeWellFormedRsaPublicKeyIsTaken) {
  const std::string carried = CarriedDer();
  ASSERT_EQ(carried.size(), 162u);
  // 30 81 9f | algorithm (15 bytes) | 03 81 8d 00 | 30 81 89 | 02 81 81 <129 bytes> | 02 03 01 00 01
  const std::string modulus = carried.substr(28, 129);
  const std::string f4("\x01\x00\x01", 3);
  ASSERT_EQ(Spki(modulus, f4), carried);
  std::string even_modulus = modulus;
  even_modulus.back() = static_cast<char>(even_modulus.back() & 0xFE);
  std::string long_length = carried;
  long_length.replace(0, 3, std::string("\x30\x84\x7f\xff\xff\xff", 6));
  std::string wrong_tag = carried;
  wrong_tag[0] = 0x31;
  std::string crlf;
  for (char c : Pem(carried)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string with_header = Pem(carried);
  with_header.insert(with_header.find('\n') + 1, "Proc-Type: 4,ENCRYPTED\n\n");

  struct Case {
    const char* what;
    std::string pem;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"the carried key, rebuilt", Pem(carried), true},
      {"a small odd exponent", Pem(Spki(modulus, "\x03")), true},
      {"truncated", Pem(carried.substr(0, carried.size() - 5)), false},
      {"wrong outer tag", Pem(wrong_tag), false},
      {"a length far beyond the data", Pem(long_length), false},
      {"bytes after the key", Pem(carried + std::string(2, '\0')), false},
      {"an element after the exponent", Pem(Spki(modulus, f4, std::string("\x02\x01\x03", 3))), false},
      {"zero modulus", Pem(Spki(std::string(1, '\0'), f4)), false},
      {"even modulus", Pem(Spki(even_modulus, f4)), false},
      {"exponent 0", Pem(Spki(modulus, std::string(1, '\0'))), false},
      {"exponent 1", Pem(Spki(modulus, "\x01")), false},
      {"exponent 2", Pem(Spki(modulus, "\x02")), false},
      {"even exponent 65536", Pem(Spki(modulus, std::string("\x01\x00\x00", 3))), false},
      {"negative exponent", Pem(Spki(modulus, "\xff")), false},
      {"an exponent with a needless leading zero", Pem(Spki(modulus, std::string("\x00\x01\x00\x01", 4))), false},
      {"the exponent not below the modulus", Pem(Spki(modulus, modulus)), false},
      {"lines ending in CR LF", crlf, true},
      {"a header in the block", with_header, false},
      {"another label", Pem(carried, "RSA PUBLIC KEY"), false},
      {"no key in the text", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n", false},
  };
  const std::string text = "0123456789ABCDEF";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cipher = RsaPublicEncrypt(c.pem, text.data(), text.size());
    EXPECT_EQ(cipher.has_value(), c.taken);
    if (cipher) {
      EXPECT_EQ(cipher->size(), 128u);
    }
  }
  const auto cipher = RsaPublicEncrypt(Pem(carried), text.data(), text.size());
  ASSERT_TRUE(cipher);
  EXPECT_EQ(RsaPrivateDecrypt(kCollectorPrivateKeyPem, cipher->data(), cipher->size()), text);
}

}  // namespace
}  // namespace vireon::utils
