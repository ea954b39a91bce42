// Writes zelto-send's manual page at build time, from the table --help is made of.
//   zelto-send-manpage OUTPUT
#include <cstdio>
#include <fstream>

#include "ZeltoUI/send/zelto_send_options.h"
#include "common/update/build_config.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelto-send-manpage OUTPUT\n");
        return 2;
    }
    zelto::Version v = zelto::BuildVersion();
    std::string version = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) +
                          "." + std::to_string(v.revision);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << zelto::ui::SendManualPage(version);
    out.close();
    return out ? 0 : 1;
}
