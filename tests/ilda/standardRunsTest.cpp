#include "ilda/standardRuns.hpp"

#include "ildaBytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A frame of format 5 in the standard form as the frame numbered number + 1
// of total: lit points, one blanked (dark), the last with the last-point bit.
std::string standardFrame(int number, int total = 2, int points = 3)
{
    std::string frame = header(frameHeader(5, points, number, total));
    for (int i = 0; i < points; ++i) {
        frame += i == 1 ? record5(i, i, 0x40, 0, 0, 0)
                        : record5(i, -i, i + 1 == points ? 0x80 : 0, 9, 8, 7);
    }
    return frame;
}

const unsigned char* bytesOf(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(StandardRuns, HowAFrameStands)
{
    const StandardHeaders forZero{2, 0};
    struct Case {
        std::string name;
        std::string frame;
        std::size_t index;
        StandardHeaders rule;
        FrameStanding want;
    };
    const auto changed = [](std::string frame, std::size_t at, int value) {
        frame[at] = static_cast<char>(value);
        return frame;
    };
    const std::string frame = standardFrame(0);
    const std::string indexed =
        header(frameHeader(0, 2, 0, 2)) + record0(1, 2, 3, 0x40, 9) + record0(4, 5, 6, 0x80, 7);
    // Each point's Z, and a blanked point's index, set: the status byte is
    // looked for in its own place.
    const std::string deep = header(frameHeader(4, 2, 0, 2)) + record4(1, 2, 3, 0x00, 9, 8, 7) +
                             record4(4, 5, 6, 0xC0, 0, 0, 0);
    const std::string flat =
        header(frameHeader(1, 2, 0, 2)) + record1(1, 2, 0x40, 9) + record1(4, 5, 0x80, 7);
    const std::vector<Case> cases = {
        {"as written", frame, 1, forZero, FrameStanding::asIs},
        {"another number", frame, 2, forZero, FrameStanding::numbersSet},
        {"another total", frame, 1, {3, 0}, FrameStanding::numbersSet},
        {"numbered 65535 past 65535 frames", standardFrame(65535), 70000, forZero,
         FrameStanding::asIs},
        {"another projector", changed(frame, 30, 1), 1, forZero, FrameStanding::rewritten},
        {"its own projector kept",
         changed(frame, 30, 1),
         1,
         {2, std::nullopt},
         FrameStanding::asIs},
        {"the projector asked for", changed(frame, 30, 7), 1, {2, 7}, FrameStanding::asIs},
        {"a reserved header byte", changed(frame, 6, 1), 1, forZero, FrameStanding::rewritten},
        {"the last reserved header byte", changed(frame, 31, 1), 1, forZero,
         FrameStanding::rewritten},
        {"a reserved status bit", changed(frame, 32 + 4, 0x04), 1, forZero,
         FrameStanding::rewritten},
        {"an early last-point bit", changed(frame, 32 + 4, 0x80), 1, forZero,
         FrameStanding::rewritten},
        {"no last-point bit", changed(frame, 32 + 16 + 4, 0), 1, forZero, FrameStanding::rewritten},
        {"a blanked point with a colour", changed(frame, 32 + 8 + 7, 1), 1, forZero,
         FrameStanding::rewritten},
        {"a blanked point of the palette", indexed, 1, forZero, FrameStanding::asIs},
        {"an indexed point's reserved bit", changed(indexed, 32 + 6, 0x41), 1, forZero,
         FrameStanding::rewritten},
        {"three-D", deep, 1, forZero, FrameStanding::asIs},
        {"a blanked three-D point with a colour", changed(deep, 32 + 10 + 8, 1), 1, forZero,
         FrameStanding::rewritten},
        {"a reserved three-D status bit", changed(deep, 32 + 6, 0x02), 1, forZero,
         FrameStanding::rewritten},
        {"no three-D last-point bit", changed(deep, 32 + 10 + 6, 0x40), 1, forZero,
         FrameStanding::rewritten},
        {"flat indexed", flat, 1, forZero, FrameStanding::asIs},
        {"a flat indexed point's reserved bit", changed(flat, 32 + 4, 0x08), 1, forZero,
         FrameStanding::rewritten},
        {"an early flat last-point bit", changed(flat, 32 + 4, 0x80), 1, forZero,
         FrameStanding::rewritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameStanding(bytesOf(c.frame), c.index, c.rule), c.want);
    }
}

// A run as it should be.
struct Expected {
    std::uint64_t offset;
    std::uint64_t bytes;
    std::size_t frames;
    FrameStanding standing;
};

void expectRun(const StandardRuns::Run& run, const Expected& want)
{
    EXPECT_EQ(run.offset, want.offset);
    EXPECT_EQ(run.bytes, want.bytes);
    EXPECT_EQ(run.frames, want.frames);
    EXPECT_EQ(run.standing, want.standing);
}

// Runs go on across the pieces and the windows they are looked at in, end at
// a frame that is rewritten or a palette, and those to set in memory are
// kept short.
TEST(StandardRuns, RunsAcrossPiecesAndWindows)
{
    constexpr int frames = 1500;
    constexpr int points = 1000;
    const std::size_t frameBytes = 32 + 8 * points;
    std::string file;
    for (int f = 0; f < frames; ++f) {
        if (f == 900) {
            file += header(paletteHeader(1)) + byteString({1, 2, 3});
        }
        std::string frame = standardFrame(f, f < 1000 ? frames : 5, points);
        if (f == 500) {
            frame[31] = 1;
        }
        file += frame;
    }
    file += header(frameHeader(5, 0, 0, frames));
    ASSERT_GT(file.size(), StandardRuns::windowBytes);
    for (const std::size_t jobs : {1U, 4U}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        StandardRuns runs(file, {frames, 0}, jobs);
        std::uint64_t at = 0;
        std::size_t index = 1;
        // The runs from at on, each where the one before ends, up to the
        // frame numbered last; gives the frames they hold.
        const auto passRuns = [&](std::size_t last, FrameStanding standing, std::uint64_t most) {
            std::size_t passed = 0;
            while (index <= last) {
                const StandardRuns::Run run = runs.from(at, index);
                EXPECT_GT(run.frames, 0U) << "at frame " << index;
                if (run.frames == 0) {
                    break;
                }
                EXPECT_EQ(run.offset, at);
                EXPECT_EQ(run.standing, standing);
                EXPECT_LE(run.bytes, most);
                at += run.bytes;
                index += run.frames;
                passed += run.frames;
            }
            return passed;
        };
        const std::uint64_t anyLength = file.size();
        EXPECT_EQ(passRuns(500, FrameStanding::asIs, anyLength), 500U);
        EXPECT_EQ(at, 500 * frameBytes);
        expectRun(runs.from(at, index), {0, 0, 0, FrameStanding::asIs});
        at += frameBytes;
        ++index;
        // On to the palette, across the windows' ends.
        EXPECT_EQ(passRuns(900, FrameStanding::asIs, anyLength), 399U);
        EXPECT_EQ(at, 900 * frameBytes);
        expectRun(runs.from(at, index), {0, 0, 0, FrameStanding::asIs});
        at += 32 + 3;
        EXPECT_EQ(passRuns(1000, FrameStanding::asIs, anyLength), 100U);
        // Frames whose total is to be set, in runs of about half a megabyte
        // at most.
        EXPECT_EQ(
            passRuns(frames, FrameStanding::numbersSet, 2 * StandardRuns::mostToSet + frameBytes),
            500U);
        expectRun(runs.from(at, index), {0, 0, 0, FrameStanding::asIs}); // the closing header
    }
}

// A file that ends in damage: the frames before it stand, nothing after.
TEST(StandardRuns, DamageEndsTheRuns)
{
    const std::string file = standardFrame(0) + standardFrame(1) + std::string("ILDA\0\0\0", 7);
    StandardRuns runs(file, {2, 0}, 1);
    const std::size_t frameBytes = 32 + 3 * 8;
    expectRun(runs.from(0, 1), {0, 2 * frameBytes, 2, FrameStanding::asIs});
    expectRun(runs.from(2 * frameBytes, 3), {0, 0, 0, FrameStanding::asIs});
}

} // namespace
