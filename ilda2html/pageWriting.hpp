// The player page: one self-contained HTML document holding every frame's
// light, ready to draw, the file's findings and the player itself.
#ifndef POINTS2ILDA_PAGE_WRITING_HPP
#define POINTS2ILDA_PAGE_WRITING_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"
#include "light/frameView.hpp"
#include "light/scannerFindings.hpp"
#include "light/scannerInset.hpp"
#include "light/stillBeam.hpp"
#include "platform/workerThreads.hpp"
#include "platform/writingThread.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PageOptions {
    std::uint32_t scanRate = 30000; // points a second
    double framesPerSecond = 30;
    std::string fileName; // shown on the page
    FrameView view;       // the page opens seen from there
    // The scanner model's K, 0 for none: the page then opens in the scanner
    // view, and can be switched to the ideal one.
    std::uint32_t scanner = 0;
    std::uint32_t tolerance = defaultScannerTolerance; // units, as the scanner's findings take it
    // The frames whose light is worked out at once, on as many threads; 0
    // for a few of the machine's cores. The page is the same whatever it is.
    std::size_t jobs = 0;
};

// The page keeps the frames' light in blocks of base64 and their index in
// blocks of JSON, each a script element of its own, read by the player only
// when a frame in it is shown: no string or buffer in the browser comes
// near an engine's limit, and nothing is kept per frame here.
//
// Bytes of one point and of one dwell in a frame's data, all little-endian:
// x, y (int16) and the drawn colour (bits 0 to 11) with the kind of the
// move arriving there (bits 12 and 13) and the beam at the point (bits 14
// and 15, a PageBeam); a dwell's x, y, drawn colour and the radius of its
// dot. A frame with depth has the Z of its points (int16) last.
constexpr std::size_t pagePointBytes = 6;
constexpr std::size_t pageDwellBytes = 8;
constexpr std::size_t pageDepthBytes = 2;
// Where the kind of the move and the beam stand in a point's third word.
constexpr unsigned pageKindShift = 12;
constexpr unsigned pageBeamShift = 14;
// A block of frame data is closed once it holds this much: with the frame
// that passed the mark, at most about 2 MB.
constexpr std::size_t pageDataBlockBytes = 1 << 20;
// The index is written in blocks of this many entries, each parsed when a
// frame in it is shown.
constexpr std::size_t pageIndexFrames = 4096;
// Each frame's entry in the index, a JSON array of these slots in this
// order; the show's JSON names each slot's place (its "layout"), and the
// player reads them by name.
enum class PageSlot : std::uint8_t {
    offset, // in its data block
    points,
    litPoints,
    dwells,
    loopBackKind,   // a MoveKind
    loopBackColour, // drawn, when lit
    name,
    dataBlock,
    loopBackDash,
    loopBackGap,
    depth,     // its pageDepth
    stillBeam, // as stillBeamJson gives it
};
constexpr std::size_t pageSlots = static_cast<std::size_t>(PageSlot::stillBeam) + 1;
// Each slot's name, in the order of the slots.
extern const std::array<const char*, pageSlots> pageSlotNames;
// Where the light is in a frame's data and in a point's third word, as the
// show's JSON gives it to the player.
std::string pageLayoutJson();
// The inset's constants, by name, and the frames' insets (insets: JSON
// objects apart by commas) as pageInsetJson gives each.
std::string insetJson(const std::string& insets);
std::string pageInsetJson(std::size_t frame, const ScannerInset& inset);

// What the page needs to work the light out again from another side, where
// other moves fall on one spot: whether a move arriving at the point is
// blanked, lit in black (no light) or lit in a colour, and whether a dwell
// there goes on the one before it. The point before the first is the last.
enum class PageBeam : std::uint8_t {
    blanked,
    black,
    colour,    // lit in the very colour of the point before
    newColour, // lit in another colour, though it may be drawn alike
};

// A frame's depth, in its index entry: '2' for a 2-D frame (formats 1 and
// 5), '0' for a 3-D frame whose Z are all 0, '3' for one whose Z stand
// behind its dwells.
char pageDepth(const IldaFrame& frame);

// The frame's light as the page keeps it: its points, then its dwells, then
// its Z if it has depth.
std::string encodeFrameLight(const IldaFrame& frame, const FrameLight& light);
// Appends the same to out.
void appendFrameLight(std::string& out, const IldaFrame& frame, const FrameLight& light);
// The frame's entry in the index, the frame's still runs last.
std::string frameEntry(const IldaFrame& frame, const FrameLight& light, const FrameStillBeam& still,
                       std::size_t dataBlock, std::size_t offset);
// Where a frame's light stands on the page, and its name as JSON.
struct FramePlace {
    std::size_t dataBlock = 0;
    std::size_t offset = 0; // in its data block
    std::string nameJson;
};
// Appends the same entry to out: an index of millions of frames is written
// without a string made for each.
void appendFrameEntry(std::string& out, const IldaFrame& frame, const FrameLight& light,
                      const FrameStillBeam& still, const FramePlace& place);

// Each mark in the template replaced by its text, in one pass, so that no
// text put in is read as a mark.
std::string filledTemplate(std::string_view part,
                           const std::vector<std::pair<std::string_view, std::string>>& marks);

// Where the frame holds the beam still, for the page, whose scan rate may
// differ: every run's length with how many runs have it, longest first, the
// longest run's first point (its place, length and the first point's
// number in the frame, from 1), the spot all its light falls on (its place
// and its first point's number),
// whether it gives no light. The beam must hold every run (found from 1
// point up). As JSON: {"runs":[[40,1],[1,460]],"longest":[5000,5000,40,7],
// "oneSpot":[5000,5000,7],"noLight":true}, each member only where it applies.
std::string stillBeamJson(const FrameStillBeam& beam);
void appendStillBeamJson(std::string& out, const FrameStillBeam& beam);

// What a finding of the page is of: the page works out those of the
// scanner model again for another K or scan rate, and those of the scan
// rate (the frames that flicker, and what the still beam rule finds) for
// another scan rate.
enum class PageFindingOf : std::uint8_t {
    file,      // the file as read: it stays as said
    flicker,   // the frames redrawn too seldom
    heldStill, // the frames that hold the beam still too long
    stillBeam, // the other findings of the still beam: all on one spot, no light
    scanner,   // the scanner model's
};

// A finding as the page lists it: with the frame it is of (from 1; 0 for
// none), linked to it, and the place in that frame to ring, where it has
// one.
struct PageFinding {
    std::string level; // "warning" or "note"
    std::string text;
    std::size_t frame = 0;
    std::optional<std::pair<std::int16_t, std::int16_t>> place = std::nullopt;
    PageFindingOf of = PageFindingOf::file;
};

// A frame's name as JSON, kept for the next frames, which mostly have it too.
struct FrameNameJson {
    bool named = false;
    std::string name;
    std::string json;
    const std::string& of(const std::string& frameName);
};

// Writes the page as the file is read, frame by frame, so that memory stays
// small whatever the show: start, one frame at a time, then finish.
class PageWriter final : public IldaSink {
public:
    PageWriter(std::FILE* to, PageOptions with);
    void frame(const IldaFrame& frame) override;
    // The rest of the page: the show's description, the findings and the
    // player.
    void finish(const std::vector<PageFinding>& findings);
    // With a scanner: the inset of frame (from 1), for the page to draw.
    void inset(std::size_t frame, const ScannerInset& inset);
    // True where a write of the page failed, errno then telling why; waits
    // for every block given to be written.
    bool failed();
    // What the frames so far hold still, at the page's scan rate, once
    // every frame given is on the page.
    const StillBeamTally& stillBeam();

    // Frames read and not yet worked out, in their order: each frame's
    // header as read, its names among those of the batch (most shows name
    // every frame alike), and its points after the frame before's.
    struct Batch {
        struct Frame {
            std::uint64_t offset = 0;
            std::size_t index = 0;
            std::uint8_t format = 0;
            std::uint16_t number = 0;
            std::uint16_t total = 0;
            std::uint8_t projector = 0;
            std::size_t names = 0; // its place among names
            std::size_t points = 0;
        };
        std::vector<Frame> frames;
        std::vector<IldaNames> names;
        std::vector<IldaPoint> points;
    };
    // Their light worked out, waiting for its turn to go on the page: all
    // of it but the place each frame goes to.
    struct Worked {
        // Each frame's bytes (as appendFrameLight gives them) and the parts
        // of its entry but its place, all one after another.
        struct Sizes {
            std::size_t bytes = 0;
            std::size_t middle = 0; // of its entry, between its offset and its data block
            std::size_t tail = 0;   // of its entry, after its data block
        };
        std::vector<Sizes> frames;
        std::string bytes;
        std::string text;
        StillBeamTally still; // of these frames
    };

private:
    void writeHead();
    void putWorked(const Worked& worked);
    void handOverBatch();
    void putFirstWaiting();
    void putWaiting();
    void write(std::string text);
    void writeBlock(const char* type, const char* kind, std::size_t number, std::string text);
    // The data block filled so far, in base64.
    void writeDataBlock();

    PageOptions options;
    std::string data;  // the data block being filled
    std::string index; // the index block being filled, its entries
    std::size_t indexEntries = 0;
    std::size_t dataBlocks = 0;
    std::size_t indexBlocks = 0;
    StillBeamTally stillTally;
    std::size_t jobs = 1;
    std::string insets; // the frames' insets, as JSON members of a list
    std::size_t frames = 0;
    Batch batch; // frames gathered for the workers
    // Batches given to the workers, in the order read.
    std::deque<std::future<Worked>> waiting;
    // Last, so that the workers end before what they reach, and the page's
    // blocks are written before the stream is let go.
    std::unique_ptr<WorkerThreads> workers;
    WritingThread writing;
};

// The parts of the page, embedded at build time.
extern const char* const playerHtml;
extern const char* const playerCss;
extern const char* const playerJs;
extern const char* const viewJs;    // the view's turn and its light, for the player
extern const char* const scannerJs; // the scanner model, before the player
extern const char* const insetJs;   // the worst place magnified, before the player

#endif
