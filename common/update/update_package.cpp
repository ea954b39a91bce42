/*
 * Defines the text form of a package signature and decides whether a downloaded package may be
 * used. PackageManifestText writes the signed part and ParsePackageSignature reads the whole file
 * back, keeping the signed bytes exactly as they came. VerifyPackage ties the rest together: key,
 * file form, signature, digest and version are checked in that order, and the first failure
 * becomes the verdict. The hex and digest helpers are shared with the signing code. Nothing here
 * keeps state or touches the disk.
 */
#include "common/update/update_package.h"

#include <openssl/evp.h>

#include <memory>

namespace zelto {

namespace {

// The keys include the "=", and the writer and the parser share the first two. Changing one alters
// the signed bytes, so signature files made earlier no longer parse.
constexpr std::string_view kVersionKey = "version=";
constexpr std::string_view kDigestKey = "sha256=";
constexpr std::string_view kSignatureKey = "signature=";

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The value of a line "key=value\n" starting at `at`; advances `at` past the line.
std::optional<std::string> TakeLine(std::string_view text, size_t& at, std::string_view key) {
    if (text.substr(at, key.size()) != key) return std::nullopt;
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;
    std::string value(text.substr(at + key.size(), nl - at - key.size()));
    at = nl + 1;
    return value;
}

// Capitals are refused because the digest is later compared as text with the lower-case output of
// Sha256Hex.
bool IsLowerHex(std::string_view s, size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool VerifyEd25519(std::string_view message, std::string_view signature, std::string_view publicKey) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()));
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL then takes the
    // message in one call and not in pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match. A wrong signature gives 0 and other errors may give negative values,
    // so testing for non-zero would accept failures.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes must be unsigned: a negative char would give a negative index after the shift.
    // 0xA7 becomes "a7".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Both cases of letters are accepted. Empty input gives an empty string, not nullopt, so callers
// that need a certain length must check it themselves.
std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string PackageManifestText(std::string_view version, std::string_view sha256Hex) {
    return std::string(kVersionKey) + std::string(version) + "\n" + std::string(kDigestKey) + std::string(sha256Hex) +
           "\n";
}

std::optional<PackageSignature> ParsePackageSignature(std::string_view text) {
    PackageSignature sig;
    size_t at = 0;
    auto version = TakeLine(text, at, kVersionKey);
    if (!version) return std::nullopt;
    auto digest = TakeLine(text, at, kDigestKey);
    if (!digest || !IsLowerHex(*digest, 64)) return std::nullopt;
    // Copied from the received text and not rebuilt from the fields, so the signature is checked
    // over the very bytes that arrived.
    sig.manifest = std::string(text.substr(0, at));
    auto signature = TakeLine(text, at, kSignatureKey);
    // The last test refuses anything after the third line, which the signature would not cover.
    if (!signature || !IsLowerHex(*signature, 128) || at != text.size()) return std::nullopt;
    sig.version = *version;
    sig.sha256Hex = *digest;
    sig.signatureHex = *signature;
    return sig;
}

std::optional<Version> ParseManifestVersion(std::string_view text) {
    int parts[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        size_t start = at;
        long value = 0;
        // Five digits at most keep `value` within 99999, far from overflow. In "123456" the sixth
        // digit is left over and fails as a missing dot or as trailing text.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5) {
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        if (at == start || value > 65535) return std::nullopt;
        parts[i] = static_cast<int>(value);
    }
    if (at != text.size()) return std::nullopt;
    return Version{parts[0], parts[1], parts[2], parts[3]};
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // On failure the result is empty, which can never equal the 64-digit digest in VerifyPackage.
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
    return ToHex(std::string_view(reinterpret_cast<const char*>(md), len));
}

const char* PackageVerdictText(PackageVerdict v) {
    switch (v) {
        case PackageVerdict::Verified:
            return "verified";
        case PackageVerdict::NoPublisherKey:
            return "no publisher key built in";
        case PackageVerdict::BadSignatureFile:
            return "signature file unreadable";
        case PackageVerdict::BadSignature:
            return "signature not made with the publisher key";
        case PackageVerdict::DigestMismatch:
            return "package does not match its signature";
        case PackageVerdict::VersionMismatch:
            return "package version differs from the announced one";
    }
    return "unknown";
}

PackageVerdict VerifyPackage(std::string_view package, std::string_view signatureFile, std::string_view publicKeyHex,
                             const Version& announced) {
    auto key = FromHex(publicKeyHex);
    // An Ed25519 public key is 32 bytes; an empty or cut key setting decodes to another length and
    // is refused here.
    if (!key || key->size() != 32) return PackageVerdict::NoPublisherKey;
    auto sig = ParsePackageSignature(signatureFile);
    if (!sig) return PackageVerdict::BadSignatureFile;
    auto signature = FromHex(sig->signatureHex);
    if (!signature || !VerifyEd25519(sig->manifest, *signature, *key)) return PackageVerdict::BadSignature;
    // The digest and the version are used only after the signature has held, because until then
    // they are just claims made by the file.
    if (Sha256Hex(package) != sig->sha256Hex) return PackageVerdict::DigestMismatch;
    auto version = ParseManifestVersion(sig->version);
    if (!version || !(*version == announced)) return PackageVerdict::VersionMismatch;
    return PackageVerdict::Verified;
}

}  // namespace zelto
