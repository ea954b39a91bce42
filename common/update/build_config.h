#pragma once

#include <string>

namespace zelto {

// The four numbers of a program version.
struct Version {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

// Values fixed when the program is built (CMake cache variables).
Version BuildVersion();                   // the project's version
std::string BuiltInUpdateUrl();           // the update server's address
std::string BuiltInUpdatePublicKeyHex();  // Ed25519 key update packages must be signed with

}  // namespace zelto
