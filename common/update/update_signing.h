#pragma once

#include <optional>
#include <string>
#include <string_view>

// Publisher side of update packages: used by release tooling and by tests, never linked
// into the programs.
namespace zelto {

struct UpdateKeyPair {
    std::string privateKeyHex;  // raw Ed25519 private key, 64 hex digits
    std::string publicKeyHex;   // raw Ed25519 public key, 64 hex digits
};

// A fresh key pair from the system's random source; nothing when OpenSSL fails.
std::optional<UpdateKeyPair> GenerateUpdateKeyPair();

// The public key that belongs to a private key.
std::optional<std::string> PublicKeyOf(std::string_view privateKeyHex);

// The signature file of `package` for `version` (see update_package.h).
std::optional<std::string> SignUpdatePackage(std::string_view package, std::string_view version,
                                             std::string_view privateKeyHex);

}  // namespace zelto
