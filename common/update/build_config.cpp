#include "common/update/build_config.h"

// Only this file sees the build settings, so changing one rebuilds one file.
namespace zelto {

Version BuildVersion() { return {ZELTO_VERSION_MAJOR, ZELTO_VERSION_MINOR, ZELTO_VERSION_PATCH, ZELTO_VERSION_TWEAK}; }
std::string BuiltInUpdateUrl() { return ZELTO_UPDATE_URL; }
std::string BuiltInUpdatePublicKeyHex() { return ZELTO_UPDATE_PUBKEY; }

}  // namespace zelto
