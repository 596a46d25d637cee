#include "platform/fileMapping.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#if !defined(_WIN32)
#include <unistd.h>

// A pipe has no bytes to map: it is read as a stream, and left unread.
TEST(FileMapping, APipeIsNotMapped)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "ILDA", 4), 4);
    close(ends[1]);
    std::FILE* stream = fdopen(ends[0], "rb");
    ASSERT_NE(stream, nullptr);
    {
        const FileMapping mapping(stream);
        EXPECT_FALSE(mapping.mapped());
        EXPECT_TRUE(mapping.bytes().empty());
    }
    char got[5] = {};
    EXPECT_EQ(std::fread(got, 1, 4, stream), 4U);
    EXPECT_STREQ(got, "ILDA");
    std::fclose(stream);
}
#endif
