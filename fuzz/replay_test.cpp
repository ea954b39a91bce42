// Replays a harness's seed corpus and every input that once found a fault, so that
// they run in the normal and sanitizer builds without clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_support.h"

namespace {

std::vector<std::filesystem::path> FilesIn(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Replay(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::string bytes = Contents(file);
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

}  // namespace

TEST(ZELTO_FUZZ_SUITE, SeedCorpus) {
    auto files = FilesIn(ZELTO_FUZZ_CORPUS);
    ASSERT_FALSE(files.empty()) << "no seeds in " << ZELTO_FUZZ_CORPUS;
    Replay(files);
}

TEST(ZELTO_FUZZ_SUITE, Regressions) {
    // The folder may be empty: not every harness has found something yet.
    Replay(FilesIn(ZELTO_FUZZ_REGRESSIONS));
}
