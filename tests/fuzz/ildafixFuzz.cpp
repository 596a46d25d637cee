// Feeds arbitrary bytes to ildafix's standard form: for any input it
// accepts, its output is accepted again, gives the same light (the same lit
// moves and dwells in every frame, in the same colours unless they were
// approximated in an indexed format; and without another format the same
// blanked moves too), and is already standard: rewritten, it stays the same
// bytes, with no change to say.
#include "ilda/standardForm.hpp"
#include "light/frameLight.hpp"
#include "platform/fileOpening.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

struct Rewritten {
    FixOutcome outcome;
    std::string bytes;
};

Rewritten rewrite(std::string_view bytes, const FixOptions& options)
{
    std::FILE* out = openTemporaryFile();
    require(out != nullptr, "a temporary file");
    IldaInput input = ildaFromBytes(bytes);
    Rewritten result{rewriteStandard(input, out, options), {}};
    std::rewind(out);
    char chunk[4096];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        result.bytes.append(chunk, got);
    }
    std::fclose(out);
    return result;
}

// What each frame shows, as a projector draws it.
struct Seen final : IldaSink {
    std::vector<FrameLight> frames;
    void frame(const IldaFrame& frame) override { frames.push_back(lightOf(frame.points)); }
};

Seen seenIn(std::string_view bytes)
{
    Seen seen;
    IldaInput input = ildaFromBytes(bytes);
    readIlda(input, seen);
    return seen;
}

// Blanked moves show no light whatever their colour, and are written dark in
// true colour: only where they go counts.
bool sameBlankedMoves(const std::vector<BeamMove>& a, const std::vector<BeamMove>& b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const BeamMove& x, const BeamMove& y) {
            return x.fromX == y.fromX && x.fromY == y.fromY && x.toX == y.toX && x.toY == y.toY;
        });
}

bool sameLight(const FrameLight& a, const FrameLight& b)
{
    const bool loopBackLit = a.loopBackKind == MoveKind::lit || a.loopBackKind == MoveKind::dwell;
    const bool sameLoopBack =
        a.loopBackKind == b.loopBackKind && a.loopBack.has_value() == b.loopBack.has_value() &&
        (loopBackLit ? a.loopBack == b.loopBack
                     : !a.loopBack || sameBlankedMoves({*a.loopBack}, {*b.loopBack}));
    return a.lit == b.lit && sameBlankedMoves(a.blanked, b.blanked) && a.dwells == b.dwells &&
           sameLoopBack;
}

// The light alone, the same in any format: where the beam gives light, and
// in what colours unless they were approximated; blanked moves may differ,
// as a lit point in black is written blanked.
bool sameLitMoves(const FrameLight& a, const FrameLight& b, bool approximated)
{
    if (!approximated) {
        return a.lit == b.lit && a.dwells == b.dwells;
    }
    if (a.lit.size() != b.lit.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.lit.size(); ++i) {
        BeamMove move = b.lit[i];
        move.colour = a.lit[i].colour;
        if (!(move == a.lit[i])) {
            return false;
        }
    }
    return true;
}

bool approximates(const FixOutcome& outcome)
{
    for (const FixChange& change : outcome.changes) {
        if (change.kind == ChangeKind::coloursApproximated ||
            change.kind == ChangeKind::blackBlanked) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the options; the rest is the file.
    FixOptions options;
    const int pick = data[0] % 8;
    if (pick >= 1 && pick <= 4) {
        const std::uint8_t formats[] = {0, 1, 4, 5};
        options.format = formats[pick - 1];
    } else if (pick == 5) {
        options.projector = data[0];
    } else if (pick >= 6) {
        options.portable = true;
        options.format = static_cast<std::uint8_t>(pick - 6); // format 0, or 1 asked for
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const Rewritten first = rewrite(bytes, options);
    if (first.outcome.reading.error || first.outcome.framesWritten == 0) {
        require(first.bytes.empty() || first.outcome.framesWritten == 0,
                "a file that is refused gives nothing to keep");
        return 0;
    }
    require(first.outcome.written, "every write to a temporary file succeeds");
    const Rewritten second = rewrite(first.bytes, options);
    require(!second.outcome.reading.error, "the output is accepted again");
    require(second.outcome.framesWritten == first.outcome.framesWritten, "every frame is kept");
    require(second.bytes == first.bytes, "the standard form is written again as it is");
    // Format 1 asked for in the portable form may still be refused.
    require(second.outcome.changes.empty() ||
                (second.outcome.changes.size() == 1 &&
                 second.outcome.changes[0].kind == ChangeKind::format1Refused),
            "nothing is left to mend");
    for (const IldaFinding& finding : second.outcome.reading.findings) {
        // Colour indexes are kept as they are (but in the portable form), and
        // a projector asked for may be another than 0.
        require((!options.portable && finding.kind == IldaFindingKind::colourIndexBeyondPalette) ||
                    (options.projector && finding.kind == IldaFindingKind::oneProjectorNotZero),
                "a reader finds nothing in the output but what was kept or asked for");
    }
    // Every frame gives the same light; without another format it draws the same.
    const Seen before = seenIn(bytes);
    const Seen after = seenIn(first.bytes);
    require(before.frames.size() == after.frames.size(), "as many frames are drawn");
    for (std::size_t i = 0; i < before.frames.size(); ++i) {
        require(options.format || options.portable || sameLight(before.frames[i], after.frames[i]),
                "every frame draws the same");
        require(sameLitMoves(before.frames[i], after.frames[i], approximates(first.outcome)),
                "every frame gives the same light");
    }
    return 0;
}
