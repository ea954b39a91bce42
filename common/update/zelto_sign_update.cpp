// Makes the publisher key pair and signs update packages.
//
//   zelto-sign-update keygen PRIVATE_KEY_FILE     writes the private key (hex, mode 0600)
//                                                 and prints the public key for
//                                                 -DZELTO_UPDATE_PUBKEY=...
//   zelto-sign-update sign PRIVATE_KEY_FILE PACKAGE VERSION
//                                                 writes PACKAGE.sig
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/update/update_package.h"
#include "common/update/update_signing.h"
#include "platform/system.h"

namespace {

bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

int Usage() {
    std::cerr << "usage: zelto-sign-update keygen PRIVATE_KEY_FILE\n"
                 "       zelto-sign-update sign PRIVATE_KEY_FILE PACKAGE VERSION\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "keygen" && argc == 3) {
        auto pair = zelto::GenerateUpdateKeyPair();
        if (!pair) {
            std::cerr << "cannot make a key pair\n";
            return 1;
        }
        // A new file, the owner's alone: an existing file would keep whatever access it
        // grants, and may be the key every released package was signed with.
        if (!platform::WriteNewFile(argv[2], pair->privateKeyHex + "\n", 0600)) {
            std::error_code ec;
            if (std::filesystem::symlink_status(argv[2], ec).type() != std::filesystem::file_type::not_found && !ec)
                std::cerr << argv[2] << " exists already: the new key goes into a new file\n";
            else
                std::cerr << "cannot write " << argv[2] << "\n";
            return 1;
        }
        std::cout << pair->publicKeyHex << "\n";
        return 0;
    }
    if (command == "sign" && argc == 5) {
        std::string key, package;
        if (!ReadFile(argv[2], key) || !ReadFile(argv[3], package)) {
            std::cerr << "cannot read the key or the package\n";
            return 1;
        }
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
        if (!zelto::ParseManifestVersion(argv[4])) {
            std::cerr << "the version must be four numbers, as in 1.2.0.1\n";
            return 1;
        }
        auto signature = zelto::SignUpdatePackage(package, argv[4], key);
        if (!signature) {
            std::cerr << "cannot sign: the key is not a raw Ed25519 private key in hex\n";
            return 1;
        }
        std::ofstream out(std::string(argv[3]) + ".sig", std::ios::binary | std::ios::trunc);
        out << *signature;
        return out.flush() ? 0 : 1;
    }
    return Usage();
}
