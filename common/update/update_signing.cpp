/*
 * Makes update keys and writes the signature file that VerifyPackage reads. Keys travel as hex
 * text and become OpenSSL keys only inside a call; SignUpdatePackage hashes the package, builds
 * the manifest with PackageManifestText and signs exactly that text. Failures of the key and
 * signing calls come back as nullopt.
 */
#include "common/update/update_signing.h"

#include <openssl/evp.h>

#include <memory>

#include "common/update/update_package.h"

namespace zelto {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// A null result covers both unreadable hex and a wrong length, so callers need a single test.
KeyPtr PrivateKey(std::string_view privateKeyHex) {
    auto raw = FromHex(privateKeyHex);
    if (!raw || raw->size() != 32) return nullptr;
    return KeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
}

std::optional<std::string> RawKey(EVP_PKEY* key, bool isPrivate) {
    unsigned char buf[32];
    // `len` goes in as the buffer's size and comes back as the key's length; both raw Ed25519 keys
    // are 32 bytes.
    size_t len = sizeof buf;
    int ok = isPrivate ? EVP_PKEY_get_raw_private_key(key, buf, &len) : EVP_PKEY_get_raw_public_key(key, buf, &len);
    if (ok != 1) return std::nullopt;
    return ToHex(std::string_view(reinterpret_cast<const char*>(buf), len));
}

}  // namespace

std::optional<UpdateKeyPair> GenerateUpdateKeyPair() {
    EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!generated) return std::nullopt;
    // Ownership passes to the smart pointer at once, so the returns below free the key.
    KeyPtr key(generated);
    auto priv = RawKey(key.get(), true);
    auto pub = RawKey(key.get(), false);
    if (!priv || !pub) return std::nullopt;
    return UpdateKeyPair{*priv, *pub};
}

std::optional<std::string> PublicKeyOf(std::string_view privateKeyHex) {
    KeyPtr key = PrivateKey(privateKeyHex);
    if (!key) return std::nullopt;
    return RawKey(key.get(), false);
}

std::optional<std::string> SignUpdatePackage(std::string_view package, std::string_view version,
                                             std::string_view privateKeyHex) {
    KeyPtr key = PrivateKey(privateKeyHex);
    if (!key) return std::nullopt;
    std::string manifest = PackageManifestText(version, Sha256Hex(package));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return std::nullopt;
    unsigned char sig[64];
    size_t sigLen = sizeof sig;
    if (EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(manifest.data()),
                       manifest.size()) != 1)
        return std::nullopt;
    // The manifest goes out unchanged, followed by the third line. Its key must match
    // kSignatureKey in update_package.cpp, and the 64 signature bytes become the 128 digits the
    // parser demands.
    return manifest + "signature=" + ToHex(std::string_view(reinterpret_cast<const char*>(sig), sigLen)) + "\n";
}

}  // namespace zelto
