// The client's side of the telemetry RSA: encryption with PKCS#1 v1.5 padding
// under the collector's public key, given as PEM text in memory ("PUBLIC
// KEY", SubjectPublicKeyInfo). The collector's side is in rsa_private.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vireon::utils {

// The ciphertext (the key's modulus size, 128 bytes for a 1024-bit key), or
// none when the key cannot be read or the input is too long for the key. The
// text must hold one "PUBLIC KEY" block, in DER with nothing after it, of an
// RSA key with an odd modulus and an odd exponent of at least 3.
std::optional<std::string> RsaPublicEncrypt(std::string_view public_key_pem, const void* bytes,
                                            size_t length);

}  // namespace vireon::utils
