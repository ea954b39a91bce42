// The signature file that travels with an update package, and the version it signs.
#include <cctype>

#include "common/update/update_package.h"
#include "common/update/update_signing.h"
#include "fuzz/fuzz_support.h"

namespace {

bool LowerHex(std::string_view s, size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

const zelto::UpdateKeyPair& Keys() {
    static const zelto::UpdateKeyPair keys = [] {
        auto k = zelto::GenerateUpdateKeyPair();
        FUZZ_CHECK(k.has_value());
        return *k;
    }();
    return keys;
}

std::string VersionText(const zelto::Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
           std::to_string(v.revision);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);

    // The input as a signature file: what is accepted is exactly the three lines.
    if (auto sig = zelto::ParsePackageSignature(text)) {
        FUZZ_CHECK(LowerHex(sig->sha256Hex, 64) && LowerHex(sig->signatureHex, 128));
        FUZZ_CHECK(sig->manifest == zelto::PackageManifestText(sig->version, sig->sha256Hex));
        FUZZ_CHECK(text == sig->manifest + "signature=" + sig->signatureHex + "\n");
        auto raw = zelto::FromHex(sig->signatureHex);
        FUZZ_CHECK(raw && raw->size() == 64 && zelto::ToHex(*raw) == sig->signatureHex);
    }
    // A file signed by someone else never passes, whatever it says.
    FUZZ_CHECK(zelto::VerifyPackage("", text, Keys().publicKeyHex, zelto::Version{1, 2, 0, 1}) !=
               zelto::PackageVerdict::Verified);

    // The input as a manifest version.
    if (auto v = zelto::ParseManifestVersion(text)) {
        for (int part : {v->major, v->minor, v->build, v->revision}) FUZZ_CHECK(part >= 0 && part <= 65535);
        auto again = zelto::ParseManifestVersion(VersionText(*v));
        FUZZ_CHECK(again && *again == *v);
    }

    // Hex back and forth.
    if (auto bytes = zelto::FromHex(text)) {
        std::string lower(text);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        FUZZ_CHECK(zelto::ToHex(*bytes) == lower);
    }

    // The input as a package: signed by the publisher it verifies, and one byte more
    // does not.
    const zelto::Version version{1, 2, 0, static_cast<int>(size % 65536)};
    auto file = zelto::SignUpdatePackage(text, VersionText(version), Keys().privateKeyHex);
    FUZZ_CHECK(file.has_value());
    FUZZ_CHECK(zelto::VerifyPackage(text, *file, Keys().publicKeyHex, version) == zelto::PackageVerdict::Verified);
    FUZZ_CHECK(zelto::VerifyPackage(std::string(text) + "x", *file, Keys().publicKeyHex, version) ==
               zelto::PackageVerdict::DigestMismatch);
    return 0;
}
