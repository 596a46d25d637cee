// Runs of frames of a file in memory that stand in the standard form
// already, header and records, so that a rewriting passes them over and
// writes their bytes as they stand. They are found a window at a time,
// ahead of the reading: a walk of the headers cuts the window at frames,
// and the pieces are looked at on several threads at once.
#ifndef POINTS2ILDA_STANDARD_RUNS_HPP
#define POINTS2ILDA_STANDARD_RUNS_HPP

#include "ilda/ildaReading.hpp"
#include "platform/workerThreads.hpp"

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// What every header of the rewritten file says, beside what the standard
// form sets.
struct StandardHeaders {
    std::uint16_t total = 0;
    std::optional<std::uint8_t> projector; // nullopt: each frame keeps its own
};

// How far a frame (its header at header, its records behind it) stands as
// the frame numbered index (from 1) is written in the standard form.
enum class FrameStanding : std::uint8_t {
    rewritten,  // its records or its reserved bytes change: read and rewritten
    numbersSet, // only its number or its total frames change
    asIs,       // its bytes are those written
};
FrameStanding frameStanding(const unsigned char* header, std::size_t index,
                            const StandardHeaders& rule);

class StandardRuns {
public:
    StandardRuns(std::string_view file, const StandardHeaders& rule, std::size_t jobs);
    ~StandardRuns();
    StandardRuns(const StandardRuns&) = delete;
    StandardRuns& operator=(const StandardRuns&) = delete;

    // Frames one after the other that stand alike: as is, or with only
    // their numbers to set (of these, a run holds about mostToSet bytes at
    // most, for it is set in memory).
    struct Run {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::size_t frames = 0;
        FrameStanding standing = FrameStanding::asIs;
    };

    // The run from offset on, where the frame numbered index begins; none
    // (no frame) where that one is rewritten. Asked with offsets that only
    // grow, as a reading goes; the next window is looked at meanwhile.
    Run from(std::uint64_t offset, std::size_t index);

    // The bytes looked at at once, and the least a piece is.
    static constexpr std::uint64_t windowBytes = std::uint64_t{2} << 20;
    static constexpr std::uint64_t leastPiece = std::uint64_t{1} << 18;
    static constexpr std::uint64_t mostToSet = std::uint64_t{1} << 19;

    // The runs of the bytes from start up to end, where the walk of the
    // headers stopped; ended where reading ends there.
    struct Window {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::size_t endIndex = 0; // the index of the frame at end
        bool ended = false;
        std::vector<Run> runs;
    };

private:
    Window lookAt(std::uint64_t offset, std::size_t index) const;

    std::string_view bytes;
    StandardHeaders headers;
    std::optional<Window> window;
    std::size_t next = 0; // the first run of the window not yet passed
    std::future<Window> ahead;
    // The workers look at the pieces; the walker walks the next window's
    // headers and waits for them, and ends first.
    std::unique_ptr<WorkerThreads> workers;
    std::unique_ptr<WorkerThreads> walker;
};

#endif
