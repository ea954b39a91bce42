// zelto-send: the Print-to-Fax submission for scripts and servers.
#include <iostream>

#include "ZeltoUI/send/zelto_send.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return zelto::ui::RunZeltoSend(args, platform::ProgramFolder(), std::cin, std::cout, std::cerr,
                                   platform::StandardErrorIsTerminal());
}
