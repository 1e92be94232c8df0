// The collector's side of the telemetry session key.
#pragma once

#include <string>
#include <string_view>

namespace vireon {

// The key text a "vir_key" value stands for, or an empty text when it cannot
// be recovered. The default encrypted key gives the default key text without
// touching RSA.
std::string RecoverSessionKey(std::string_view vir_key, std::string_view private_key_pem);

}  // namespace vireon
