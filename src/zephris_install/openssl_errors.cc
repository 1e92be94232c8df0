// OpenSSL's error recording, defined here as nothing for this program alone.
// The installer uses libcrypto for the telemetry's RSA bignum arithmetic only
// and reads no OpenSSL error: each result is checked where it is returned. The
// library's own recording functions start the whole library on first use (its
// configuration, providers and random generator), which would link about a
// megabyte of it into the installer for errors nobody reads. Should anything
// linked here come to need more of OpenSSL's error code, the link fails with
// these names defined twice, rather than losing errors silently.
#include <openssl/err.h>

extern "C" {

void ERR_new(void) {}

void ERR_set_debug(const char*, int, const char*) {}

void ERR_set_error(int, int, const char*, ...) {}

}  // extern "C"
