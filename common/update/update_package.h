#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/update/build_config.h"

namespace zelto {

// An update package travels with a detached signature file, fetched from the package's
// address + ".sig". The file is UTF-8 text of exactly three lines, each ending in "\n":
//
//   version=1.2.0.1
//   sha256=<64 lower-case hex digits: SHA-256 of the package>
//   signature=<128 hex digits: Ed25519 signature of the first two lines, line feeds included>
//
// The version of a package is the one in its signed manifest: it is bound to the
// package's bytes by the digest and to the publisher by the signature, so it is read
// without ever running the package.

// The signed part: "version=...\nsha256=...\n".
std::string PackageManifestText(std::string_view version, std::string_view sha256Hex);

struct PackageSignature {
    std::string manifest;  // the signed bytes
    std::string version;
    std::string sha256Hex;
    std::string signatureHex;
};
std::optional<PackageSignature> ParsePackageSignature(std::string_view text);

// "a.b.c.d", four decimal numbers of up to 65535, nothing else.
std::optional<Version> ParseManifestVersion(std::string_view text);

std::string Sha256Hex(std::string_view bytes);

enum class PackageVerdict {
    Verified,
    NoPublisherKey,  // no usable key built in: nothing can be trusted
    BadSignatureFile,
    BadSignature,
    DigestMismatch,   // the signature belongs to other bytes
    VersionMismatch,  // the signed version is not the announced one
};
const char* PackageVerdictText(PackageVerdict verdict);

// Checks `package` against its signature file with the publisher's key (64 hex digits,
// a raw Ed25519 public key) and the announced version parts.
PackageVerdict VerifyPackage(std::string_view package, std::string_view signatureFile, std::string_view publicKeyHex,
                             const Version& announced);

// Hex text of bytes, and back (nullopt for odd length or a non-hex digit).
std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);

}  // namespace zelto
