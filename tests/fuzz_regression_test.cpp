// Replays the API fuzzer's committed inputs through the fuzzer's own harness
// (fuzz/api_fuzzer.cpp, linked in): the seed corpus, and every input that once
// failed a check.  A failed check aborts with the check's text; the input's
// name is printed before it runs.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const fs::path &dir) {
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

size_t replay_all(const char *subdir) {
    const std::vector<fs::path> files = inputs_in(fs::path(VELMODSP_FUZZ_DIR) / subdir);
    for (const fs::path &file : files) {
        std::ifstream stream(file, std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(stream)),
                                        std::istreambuf_iterator<char>());
        fprintf(stderr, "replaying %s\n", file.c_str());
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0) << file;
    }
    return files.size();
}

TEST(FuzzRegression, SeedCorpusPassesEveryCheck) {
    EXPECT_GT(replay_all("corpus"), 0u);
}

TEST(FuzzRegression, InputsThatOnceFailedPassEveryCheck) {
    EXPECT_GT(replay_all("regressions"), 0u);
}

} // namespace
