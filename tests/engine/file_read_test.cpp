#include "engine/file_read.h"

#include <gtest/gtest.h>

#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

// Whole files come back byte for byte, and the text holds no more room than
// its size: a build keeps every file's text, so spare room adds up.
TEST(FileRead, WholeFileWithoutSpareRoom) {
    TempRepo repo;
    for (const std::size_t size : {0u, 1u, 4096u, 65535u, 65536u, 65537u, 300001u}) {
        std::string content(size, 'x');
        for (std::size_t i = 0; i < size; i += 7) content[i] = static_cast<char>('a' + i % 26);
        repo.write("f.txt", content);
        const auto text = read_regular_file(repo.path("f.txt"));
        ASSERT_TRUE(text.has_value()) << size;
        EXPECT_EQ(*text, content) << size;
        EXPECT_LT(text->capacity(), size + 16) << size;
    }
}

TEST(FileRead, SizeLimit) {
    TempRepo repo;
    repo.write("f.txt", std::string(100, 'x'));
    EXPECT_EQ(read_regular_file(repo.path("f.txt"), 100), std::string(100, 'x'));
    EXPECT_FALSE(read_regular_file(repo.path("f.txt"), 99).has_value());
    EXPECT_FALSE(read_regular_file(repo.path("missing.txt")).has_value());
    EXPECT_FALSE(read_regular_file(repo.root).has_value());  // a directory
}

}  // namespace
}  // namespace tarnwick
