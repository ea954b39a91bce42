#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Every ".log" file anywhere below `folder`, one after the other; empty when there is none.
inline std::string ReadLogs(const std::string& folder) {
    std::string all;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".log") {
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return all;
}
