#!/usr/bin/env bash
# Regenerates the test-only TLS material of the web API stand-in (kept in the
# tree so every machine trusts the same CA):
#   ca.pem / ca.key                 the project's test CA
#   server.pem / server.key         api.quillorane.test, issued by the test CA
#   other_host.pem / other_host.key other.quillorane.test, issued by the test CA
#   unknown_issuer.pem / .key       api.quillorane.test, issued by a CA nobody trusts
#   user_root_ca.pem / .key         a root the tests put in the running user's own
#                                   store only, never the machine's
#   user_root_server.pem / .key     api.quillorane.test, issued by that root
#   code_signing.pem / .key         signs the test programs, issued by the test CA
#   foreign_signing.pem / .key      another signer, issued by the same CA
#   renewed_signing.pem / .key      the code signer's next certificate: same
#                                   subject and CA, a new key and serial number
#   third_party_ca.pem / .key       a second root the rig's prefix trusts, as a
#                                   machine trusts the roots of other makers
#   third_party_signing.pem / .key  another maker's code signer under that root,
#                                   as the C++ runtime beside a product is signed
# The names are DNS entries: Wine's TLS does not match an IP-address entry.
# Only what is missing is made: the programs already signed, and every prefix
# that trusts the CA, stay valid. Remove a file to make it again (remove the
# CA and everything it issued to start afresh).
#   make-certs.sh [folder]          (default: the certs folder beside this script)
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")" && pwd)/certs}
mkdir -p "$out"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
days=3650

make_ca() { # key cert subject
  openssl req -x509 -newkey rsa:2048 -nodes -days $days -subj "$3" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$1" -out "$2" 2>/dev/null
}
issue() { # ca-key ca-cert key cert dns
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$5" -keyout "$3" -out "$tmp/req.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n' "$5" > "$tmp/ext"
  openssl x509 -req -in "$tmp/req.csr" -CA "$2" -CAkey "$1" -CAcreateserial -CAserial "$tmp/serial" \
    -days $days -sha256 -extfile "$tmp/ext" -out "$4" 2>/dev/null
}

# A code-signing certificate: an Authenticode signer rather than a server.
issue_signer() { # ca-key ca-cert key cert subject
  openssl req -new -newkey rsa:2048 -nodes -subj "$5" -keyout "$3" -out "$tmp/req.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$tmp/ext"
  openssl x509 -req -in "$tmp/req.csr" -CA "$2" -CAkey "$1" -CAcreateserial -CAserial "$tmp/serial" \
    -days $days -sha256 -extfile "$tmp/ext" -out "$4" 2>/dev/null
}

missing() { [ ! -e "$out/$1.pem" ] || [ ! -e "$out/$1.key" ]; }

if missing ca; then make_ca "$out/ca.key" "$out/ca.pem" "/O=Quillorane test/CN=Quillorane Test Root CA"; fi
if missing server; then issue "$out/ca.key" "$out/ca.pem" "$out/server.key" "$out/server.pem" api.quillorane.test; fi
if missing other_host; then
  issue "$out/ca.key" "$out/ca.pem" "$out/other_host.key" "$out/other_host.pem" other.quillorane.test
fi
if missing code_signing; then
  issue_signer "$out/ca.key" "$out/ca.pem" "$out/code_signing.key" "$out/code_signing.pem" \
    "/O=Quillorane test/CN=Quillorane Test Code Signing"
fi
if missing foreign_signing; then
  issue_signer "$out/ca.key" "$out/ca.pem" "$out/foreign_signing.key" "$out/foreign_signing.pem" \
    "/O=Somebody else/CN=Foreign Test Code Signing"
fi
if missing renewed_signing; then
  issue_signer "$out/ca.key" "$out/ca.pem" "$out/renewed_signing.key" "$out/renewed_signing.pem" \
    "/O=Quillorane test/CN=Quillorane Test Code Signing"
fi
if missing unknown_issuer; then
  make_ca "$tmp/rogue.key" "$tmp/rogue.pem" "/O=Nobody/CN=Untrusted Test Root CA"
  issue "$tmp/rogue.key" "$tmp/rogue.pem" "$out/unknown_issuer.key" "$out/unknown_issuer.pem" api.quillorane.test
fi
if missing user_root_ca; then
  make_ca "$out/user_root_ca.key" "$out/user_root_ca.pem" "/O=Somebody else/CN=User Test Root CA"
fi
if missing user_root_server; then
  issue "$out/user_root_ca.key" "$out/user_root_ca.pem" "$out/user_root_server.key" "$out/user_root_server.pem" \
    api.quillorane.test
fi
if missing third_party_ca; then
  make_ca "$out/third_party_ca.key" "$out/third_party_ca.pem" "/O=Runtime maker test/CN=Runtime Test Root CA"
fi
if missing third_party_signing; then
  issue_signer "$out/third_party_ca.key" "$out/third_party_ca.pem" "$out/third_party_signing.key" \
    "$out/third_party_signing.pem" "/O=Runtime maker test/CN=Runtime Test Code Signing"
fi
echo "certificates written to $out"
