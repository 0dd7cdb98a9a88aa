// Replays the inputs that fuzzing once found failing (fuzz/regressions/<target>/) through the
// fuzz target itself, without libFuzzer, so that the ordinary and sanitizer builds see them
// too. Each input is handed over in a buffer of exactly its size.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzRegressions, EveryKeptInputRunsThroughTheTarget) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(REGRESSIONS_DIR))
        if (e.is_regular_file()) inputs.push_back(e.path());
    ASSERT_FALSE(inputs.empty()) << REGRESSIONS_DIR;
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        auto* data = new std::uint8_t[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), data);
        EXPECT_EQ(LLVMFuzzerTestOneInput(data, bytes.size()), 0);
        delete[] data;
    }
}

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
