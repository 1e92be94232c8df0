// The collector's side of the telemetry RSA: decryption with its private key
// ("PRIVATE KEY" or "RSA PRIVATE KEY" PEM text in memory), PKCS#1 v1.5.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vireon::utils {

// The plaintext, or none when the key cannot be read or the ciphertext does
// not decrypt to a well-padded block.
std::optional<std::string> RsaPrivateDecrypt(std::string_view private_key_pem, const void* bytes, size_t length);

}  // namespace vireon::utils
