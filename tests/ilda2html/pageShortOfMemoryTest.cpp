// A page made while one allocation after another fails, on any thread:
// the making either ends as it would have or throws std::bad_alloc to its
// caller, never another error of the workers' own, never a crash. Every
// allocation of this test program goes through the failing one; it is not
// one for valgrind, which takes allocation over itself.
#include "ildaBytes.hpp"
#include "pageWriting.hpp"

#include "platform/fileOpening.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Allocations left before the one that fails; 0 fails none.
std::atomic<long>& allocationsBeforeFailing()
{
    static std::atomic<long> left{0};
    return left;
}

} // namespace

void* operator new(std::size_t size)
{
    std::atomic<long>& left = allocationsBeforeFailing();
    if (left.load(std::memory_order_relaxed) > 0 && left.fetch_sub(1) == 1) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

namespace {

// Frames of 1 to 3 points, many held still, whose names (each byte a
// control's, so long in JSON) change every few frames.
std::string smallShow()
{
    std::string show;
    constexpr int count = 400;
    for (int f = 0; f < count; ++f) {
        const int points = 1 + f % 3;
        Header h = frameHeader(5, points, f, count);
        h.name = std::string(8, static_cast<char>(1 + f / 7 % 20));
        std::string records;
        for (int i = 0; i < points; ++i) {
            const int x = f % 3 == 0 ? 100 : i * 900 - f * 10;
            records += record5(x, -x, i + 1 == points ? 0x80 : 0, 255, f % 256, 40);
        }
        show += header(h) + records;
    }
    return show + closingHeader();
}

// The page of show read from a file in runs of a few frames on four
// threads, or given frame by frame; throws what the making throws.
std::string pageOf(const std::string& show, bool frameByFrame)
{
    std::FILE* in = openTemporaryFile();
    std::FILE* out = openTemporaryFile();
    if (in == nullptr || out == nullptr ||
        std::fwrite(show.data(), 1, show.size(), in) != show.size()) {
        throw std::runtime_error("no temporary file");
    }
    std::rewind(in);
    std::string page;
    try {
        PageOptions options;
        options.fileName = "show.ild";
        options.scanner = 4000;
        options.jobs = 4;
        options.runWeight = 3;
        PageWriter writer(out, options);
        IldaInput input;
        static_cast<void>(startIldaFile(in, input));
        IldaInput bytes = ildaFromBytes(show);
        static_cast<void>(frameByFrame ? readIlda(bytes, writer) : writer.read(in, input));
        static_cast<void>(writer.figures());
        writer.finish({});
        if (writer.failed()) {
            throw std::runtime_error("the page's write failed");
        }
        std::rewind(out);
        for (int c = 0; (c = std::fgetc(out)) != EOF;) {
            page += static_cast<char>(c);
        }
    } catch (...) {
        std::fclose(out);
        std::fclose(in);
        throw;
    }
    std::fclose(out);
    std::fclose(in);
    return page;
}

} // namespace

TEST(PageShortOfMemory, EachFailedAllocationEndsThePageWithBadAlloc)
{
    const std::string show = smallShow();
    for (const bool frameByFrame : {false, true}) {
        SCOPED_TRACE(frameByFrame ? "frame by frame" : "read in runs");
        const std::string whole = pageOf(show, frameByFrame);
        ASSERT_GT(whole.size(), 1000U);
        std::string last;
        // Each of the first allocations, those of the threads' start, and
        // then some of every part of the making, to past its last.
        for (long failing = 1; failing < 60000; failing += failing < 300    ? 1
                                                           : failing < 6000 ? 13
                                                                            : 97) {
            std::string said;
            std::string page;
            allocationsBeforeFailing() = failing;
            try {
                page = pageOf(show, frameByFrame);
            } catch (const std::bad_alloc&) {
                said = "bad_alloc";
            } catch (const std::exception& error) {
                said = error.what();
            }
            allocationsBeforeFailing() = 0;
            if (said.empty()) {
                ASSERT_TRUE(page == whole) << "allocation " << failing;
            } else {
                ASSERT_EQ(said, "bad_alloc") << "allocation " << failing;
            }
            last = said;
        }
        EXPECT_EQ(last, "") << "the last failing allocation is past the page's";
    }
}
