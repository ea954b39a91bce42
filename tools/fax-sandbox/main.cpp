// fax-sandbox: the fax service stand-in as a program, for the demo and for scripts.
//
//   fax-sandbox [--seed FILE] [--port N] [--tls] [--cert-file FILE] [--state-file FILE]
//
// Prints the base URL on one line of standard output once it listens, serves until
// SIGINT or SIGTERM, and then writes everything it recorded to the state file when
// one is given. The same state is served at GET <base>_sandbox/state meanwhile.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tools/fax-sandbox/fax_sandbox.h"

namespace {

int Usage(const char* message) {
    std::cerr << "fax-sandbox: " << message << "\n"
              << "usage: fax-sandbox [--seed FILE] [--port N] [--tls] [--cert-file FILE] [--state-file FILE]\n";
    return 2;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::string seedPath, certFile, stateFile;
    FaxSandbox::Options options;
    bool portGiven = false, tlsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--tls") {
            options.tls = tlsGiven = true;
        } else if (a == "--seed" || a == "--port" || a == "--cert-file" || a == "--state-file") {
            const char* v = value();
            if (!v) return Usage(("missing value after " + a).c_str());
            if (a == "--seed") seedPath = v;
            if (a == "--cert-file") certFile = v;
            if (a == "--state-file") stateFile = v;
            if (a == "--port") {
                char* end = nullptr;
                long p = std::strtol(v, &end, 10);
                if (*end || p < 0 || p > 65535) return Usage("--port needs a number from 0 to 65535");
                options.port = static_cast<int>(p);
                portGiven = true;
            }
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }

    std::string seedText;
    if (!seedPath.empty()) {
        std::ifstream in(seedPath, std::ios::binary);
        if (!in) return Usage(("cannot read seed file " + seedPath).c_str());
        std::ostringstream ss;
        ss << in.rdbuf();
        seedText = ss.str();
        // Port and TLS may come from the seed; the command line wins.
        auto seed = nlohmann::json::parse(seedText, nullptr, false);
        if (seed.is_object()) {
            if (!portGiven && seed.contains("port") && seed["port"].is_number_integer())
                options.port = seed["port"].get<int>();
            if (!tlsGiven && seed.contains("tls") && seed["tls"].is_boolean()) options.tls = seed["tls"].get<bool>();
        }
    }

    // Signals are taken by sigwait below; block them before any server thread exists.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    FaxSandbox sandbox(options);
    if (!sandbox.Start()) {
        std::cerr << "fax-sandbox: " << sandbox.Error() << "\n";
        return 1;
    }
    if (!seedText.empty()) {
        try {
            auto folder = std::filesystem::path(seedPath).parent_path().string();
            sandbox.LoadSeed(seedText, folder.empty() ? "." : folder);
        } catch (const std::exception& e) {
            std::cerr << "fax-sandbox: " << seedPath << ": " << e.what() << "\n";
            return 1;
        }
    }
    if (!certFile.empty() && !WriteText(certFile, sandbox.CertificatePem())) {
        std::cerr << "fax-sandbox: cannot write " << certFile << "\n";
        return 1;
    }

    std::cout << sandbox.BaseUrl() << std::endl;

    int sig = 0;
    sigwait(&signals, &sig);
    sandbox.Stop();
    if (!stateFile.empty() && !WriteText(stateFile, sandbox.StateJson())) {
        std::cerr << "fax-sandbox: cannot write " << stateFile << "\n";
        return 1;
    }
    return 0;
}
