#include "platform/writingThread.hpp"

#include "platform/fileOpening.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string allOf(std::FILE* file)
{
    std::rewind(file);
    std::string bytes;
    std::string chunk(65536, '\0');
    for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
        bytes.append(chunk, 0, got);
    }
    return bytes;
}

} // namespace

// Blocks go out in the order given, each as made turns it, however many
// wait: more than the first bytes written at once, and more blocks than
// may wait, are given here.
TEST(WritingThread, WritesEveryBlockInItsOrder)
{
    std::FILE* file = openTemporaryFile();
    ASSERT_NE(file, nullptr);
    std::string want;
    {
        WritingThread writing(file);
        for (int block = 0; block < 40; ++block) {
            std::string bytes(static_cast<std::size_t>(block * 1000 + 400000),
                              static_cast<char>('a' + block % 26));
            if (block % 3 == 0) {
                writing.write(bytes, [](std::string& made) {
                    std::transform(made.begin(), made.end(), made.begin(),
                                   [](char c) { return static_cast<char>(std::toupper(c)); });
                    made += '!';
                });
                std::transform(bytes.begin(), bytes.end(), bytes.begin(),
                               [](char c) { return static_cast<char>(std::toupper(c)); });
                bytes += '!';
            } else {
                writing.write(bytes);
            }
            want += bytes;
        }
        EXPECT_TRUE(writing.written());
        EXPECT_EQ(std::fflush(file), 0);
        EXPECT_EQ(allOf(file), want);
    }
    std::fclose(file);
}

// A block given waits for those before it while the limit would be passed
// with it: by the blocks, or by the bytes the blocks and their making hold.
TEST(WritingThread, NoMoreWaitsThanItsLimit)
{
    struct Case {
        const char* what;
        WaitingLimit limit;
        std::size_t bytes; // of each block
        std::size_t holds; // besides, while it is made
        std::size_t waitAtMost;
    };
    const std::vector<Case> cases = {
        {"blocks", {3, UINT64_MAX}, 1000, 0, 3},
        {"bytes", {64, 10000}, 4000, 0, 2},
        {"bytes held in making", {64, 10000}, 0, 3000, 3},
        {"one block over the bytes still goes", {64, 100}, 1000, 0, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::FILE* file = openTemporaryFile();
        ASSERT_NE(file, nullptr);
        WritingThread writing(file, test.limit);
        // The first bytes are written at once; the blocks after them wait.
        writing.write(std::string(WritingThread::firstBytes + 1, 'x'));
        std::vector<int> made(12, 0);
        for (std::size_t block = 0; block < made.size(); ++block) {
            writing.write(
                std::string(test.bytes, 'y'),
                [&made, block](std::string& /*bytes*/) { made[block] = 1; }, test.holds);
            // Every block further back than the limit lets wait is made.
            for (std::size_t back = test.waitAtMost; back <= block; ++back) {
                EXPECT_EQ(made[block - back], 1) << "block " << block - back << " at " << block;
            }
        }
        EXPECT_TRUE(writing.written());
        std::fclose(file);
    }
}

#if defined(__linux__)
// Copies of a file's bytes and blocks from memory go out in the order
// given, before the writing thread starts and after, each exactly once.
TEST(WritingThread, CopiesAndBlocksGoOutInTheirOrder)
{
    std::FILE* source = openTemporaryFile();
    std::FILE* file = openTemporaryFile();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(file, nullptr);
    std::string from;
    for (std::size_t i = 0; i < (std::size_t{3} << 20); ++i) {
        from += static_cast<char>('A' + i * 7 % 26);
    }
    ASSERT_EQ(std::fwrite(from.data(), 1, from.size(), source), from.size());
    ASSERT_EQ(std::fflush(source), 0);
    std::string want;
    {
        WritingThread writing(file);
        for (std::size_t block = 0; block < 24; ++block) {
            const std::size_t offset = block * 99991 % (from.size() / 2);
            const std::size_t length = block % 4 == 3 ? 17 : from.size() / 2 - block * 1000;
            if (block % 2 == 0) {
                const std::string_view bytes = std::string_view(from).substr(offset, length);
                writing.copy(fileno(source), offset, bytes);
                want += bytes;
            } else {
                const std::string bytes(length, static_cast<char>('a' + block));
                writing.write(bytes);
                want += bytes;
            }
        }
        EXPECT_TRUE(writing.written());
        EXPECT_EQ(std::fflush(file), 0);
        EXPECT_GT(want.size(), WritingThread::firstBytes) << "the writing thread is started";
        EXPECT_TRUE(allOf(file) == want);
    }
    std::fclose(file);
    std::fclose(source);
}

// A write that fails is told with its error once the blocks are waited for,
// and nothing is written after it.
TEST(WritingThread, AFailedWriteIsToldWithItsError)
{
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    ASSERT_EQ(std::setvbuf(full, nullptr, _IONBF, 0), 0);
    WritingThread writing(full);
    int made = 0;
    for (int block = 0; block < 8; ++block) {
        writing.write(std::string(std::size_t{3} << 20, 'x'),
                      [&made](std::string& /*bytes*/) { ++made; });
    }
    errno = 0;
    EXPECT_FALSE(writing.written());
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(made, 8) << "each block is made, even after the failure";
    std::fclose(full);
}

// A copy that fails is told with its error, on the caller's thread as on
// the writing thread, and nothing is written after it.
TEST(WritingThread, AFailedCopyIsToldWithItsError)
{
    std::FILE* source = openTemporaryFile();
    ASSERT_NE(source, nullptr);
    const std::string from(std::size_t{3} << 20, 'c');
    ASSERT_EQ(std::fwrite(from.data(), 1, from.size(), source), from.size());
    ASSERT_EQ(std::fflush(source), 0);
    for (const std::size_t blocks : {1U, 5U}) {
        SCOPED_TRACE(std::to_string(blocks) + " copies");
        std::FILE* full = std::fopen("/dev/full", "wb");
        if (full == nullptr) {
            GTEST_SKIP() << "no /dev/full";
        }
        ASSERT_EQ(std::setvbuf(full, nullptr, _IONBF, 0), 0);
        WritingThread writing(full);
        for (std::size_t block = 0; block < blocks; ++block) {
            writing.copy(fileno(source), 0, from);
        }
        errno = 0;
        EXPECT_FALSE(writing.written());
        EXPECT_EQ(errno, ENOSPC);
        std::fclose(full);
    }
    std::fclose(source);
}
#endif

// A block whose making throws, short of memory say, is heard from where
// its writer waits, written() or a write waiting for room; the blocks after
// it are still waited for, and the thread then ends as it should, however
// many blocks were waiting.
TEST(WritingThread, ABlockThatThrowsIsHeardAndTheThreadStillEnds)
{
    for (const std::size_t after : {0U, 1U, 6U}) {
        SCOPED_TRACE(std::to_string(after) + " blocks after");
        std::FILE* file = openTemporaryFile();
        ASSERT_NE(file, nullptr);
        int made = 0;
        bool heard = false;
        {
            WritingThread writing(file, {2, UINT64_MAX});
            writing.write(std::string(WritingThread::firstBytes + 1, 'x'));
            try {
                writing.write("y", [](std::string& /*bytes*/) { throw std::bad_alloc(); });
                for (std::size_t block = 0; block < after; ++block) {
                    writing.write("z", [&made](std::string& /*bytes*/) { ++made; });
                }
                static_cast<void>(writing.written());
            } catch (const std::bad_alloc&) {
                heard = true;
            }
        }
        EXPECT_TRUE(heard);
        std::fclose(file);
    }
}
