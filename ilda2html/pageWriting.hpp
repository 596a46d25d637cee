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
#include "platform/reusePool.hpp"
#include "platform/workerThreads.hpp"
#include "platform/writingThread.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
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
    // The records and sections of a run of frames a thread reads and works
    // out at once; 0 for the default. The page is the same whatever it is.
    std::size_t runWeight = 0;
};

// The page keeps the frames' light in blocks of base64 and their index in
// blocks of base64 too, each a script element of its own, read by the player
// only when a frame in it is shown: no string or buffer in the browser comes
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
// A data block is written as its 16-bit words, each as its difference
// from the word pageDeltaWords before it (from 0 for the block's first),
// a point's from the same word of the point before, which mostly differs
// little: each difference as a whole number from 0 (0, -1, 1, -2, 2 as 0,
// 1, 2, 3, 4), in bytes of pageDigitBits bits, lowest first, the top bit
// of a byte set where another byte follows, its element's coding then
// "deltas"; or, where that is no shorter (or no shorter so far, at one of
// the checks of wordDeltas), as its words, coded "words"; then in base64.
constexpr std::size_t pageWordBytes = 2;
constexpr std::size_t pageDeltaWords = pagePointBytes / pageWordBytes;
constexpr unsigned pageDigitBits = 7;
// A data block's bytes as it is written, before its base64; none where,
// after a multiple of pageDeltaCheckWords words, they take as many bytes
// as those words.
constexpr std::size_t pageDeltaCheckWords = std::size_t{1} << 15;
std::string wordDeltas(std::string_view bytes);
// The index is written in blocks of this many entries, each read when a
// frame in it is shown.
constexpr std::size_t pageIndexFrames = 4096;
// Each frame's entry as the player holds it, an array of these slots in
// this order; the show's JSON names each slot's place (its "layout"), and
// the player reads them by name.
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
    stillBeam, // its still runs
};
constexpr std::size_t pageSlots = static_cast<std::size_t>(PageSlot::stillBeam) + 1;
// Each slot's name, in the order of the slots.
extern const std::array<const char*, pageSlots> pageSlotNames;

// The fields of an entry in an index block, in this order, each a whole
// number of its own width, little-endian. Most shows give most frames the
// entry of the frame before but for a field or two, so an entry is a mask
// of pageMaskBytes, bit i (of byte i / 8, from its lowest) set for each
// field written, then those fields: a field not written is as in the entry
// before, where the block's first takes every field as 0; but the offset,
// which is where the frame before ends (its points, dwells and depth) in
// the same data block, and 0 in another. The runs are a count, and where
// they are written that many pairs of a run's length and how many runs have
// it follow the entry's fields, each of pageRunBytes, longest first. The name is the place of
// the frame's name in the block's list of names, a JSON list of its own.
enum class PageField : std::uint8_t {
    offset,
    points,
    litPoints,
    dwells,
    loopBackKind,
    loopBackColour,
    name,
    dataBlock,
    loopBackDash,
    loopBackGap,
    depth, // the letter of its pageDepth
    runs,
    longestX, // the longest run's place, length and first point (from 1)
    longestY,
    longestPoints,
    longestFirst,
    oneSpotX, // the spot all the light falls on, and its first point
    oneSpotY,
    oneSpotFirst,
    stillFlags, // which of longest, oneSpot and noLight the frame has
};
constexpr std::size_t pageFields = static_cast<std::size_t>(PageField::stillFlags) + 1;
constexpr std::size_t pageMaskBytes = (pageFields + 7) / 8;
constexpr std::size_t pageRunBytes = 2;
// The bits of stillFlags.
constexpr unsigned pageHasLongest = 1;
constexpr unsigned pageHasOneSpot = 2;
constexpr unsigned pageNoLight = 4;
// A field's name (a still beam's figure as "group.member", placed by the
// layout's group), its bytes and whether it is signed.
struct PageFieldForm {
    const char* name;
    std::uint8_t bytes;
    bool isSigned;
};
inline constexpr std::array<PageFieldForm, pageFields> pageFieldForms = {{
    {"offset", 4, false},        {"points", 2, false},       {"litPoints", 2, false},
    {"dwells", 2, false},        {"loopBackKind", 1, false}, {"loopBackColour", 2, false},
    {"name", 2, false},          {"dataBlock", 4, false},    {"loopBackDash", 2, false},
    {"loopBackGap", 2, false},   {"depth", 1, false},        {"runs", 2, false},
    {"longest.x", 2, true},      {"longest.y", 2, true},     {"longest.points", 2, false},
    {"longest.first", 2, false}, {"oneSpot.x", 2, true},     {"oneSpot.y", 2, true},
    {"oneSpot.first", 2, false}, {"stillFlags", 1, false},
}};

// A frame's entry: each field's value, and its runs' lengths with their
// counts, as fields[runs] pairs, apart.
struct PageEntry {
    std::array<std::int32_t, pageFields> fields{};
    std::int32_t& operator[](PageField field) { return fields[static_cast<std::size_t>(field)]; }
    std::int32_t operator[](PageField field) const
    {
        return fields[static_cast<std::size_t>(field)];
    }
};
// The frame's entry but for its place and its name (0), its runs appended
// to runs.
PageEntry pageEntryOf(const IldaFrame& frame, const FrameLight& light, const FrameStillBeam& still,
                      std::vector<std::uint16_t>& runs);
// The same, counting a frame's many runs by length in byLength, whose
// memory serves frame after frame.
PageEntry pageEntryOf(const IldaFrame& frame, const FrameLight& light, const FrameStillBeam& still,
                      std::vector<std::uint16_t>& runs, std::vector<std::size_t>& byLength);

// What a thread keeps to work out frame after frame without taking memory
// anew for each.
struct PageScratch {
    FrameLight light;
    FrameStillBeam still;
    std::vector<std::size_t> runsByLength;
    std::vector<Spot> spots; // the frame as the view shows it
};

// Writes the entries of an index block one after another, each against the
// one before.
class PageIndexCoder {
public:
    // Appends entry, with its runs, to out.
    void append(std::string& out, const PageEntry& entry, const std::uint16_t* runs);
    // The same written at to, at most mostBytes(entry) of them; gives the
    // place behind them.
    char* put(char* to, const PageEntry& entry, const std::uint16_t* runs);
    static std::size_t mostBytes(const PageEntry& entry);
    // The next entry is coded against this one, as if it were appended.
    void follow(const PageEntry& entry, const std::uint16_t* runs);
    // The next entry is a block's first.
    void restart();

private:
    PageEntry before{};
    std::vector<std::uint16_t> runsBefore;
};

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
// The same written at at, frameLightBytes of them; gives the place behind
// them.
std::size_t frameLightBytes(const IldaFrame& frame, const FrameLight& light);
char* putFrameLight(char* at, const IldaFrame& frame, const FrameLight& light);

// The bytes in base64.
std::string inBase64(std::string_view bytes);

// Each mark in the template replaced by its text, in one pass, so that no
// text put in is read as a mark.
std::string filledTemplate(std::string_view part,
                           const std::vector<std::pair<std::string_view, std::string>>& marks);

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

// What the frames show of the show beside the page: the frames that
// flicker at the page's scan rate, and the notes of the view the page opens
// at and of the scanner model, each kind once.
struct PageShowFigures {
    std::size_t flickers = 0;
    std::size_t firstFlickering = 0; // from 1; 0 for none
    std::vector<ViewFinding> viewNotes;
    std::vector<ScannerFinding> scannerFindings;
};

// Where the page's blocks stand before a run of frames: what a run's
// entries are coded against, handed from each run to the next.
struct PagePlace {
    std::size_t frames = 0; // the show's before
    std::size_t dataBlock = 0;
    std::size_t dataHeld = 0; // bytes in that block
    PageIndexCoder coder;
    std::size_t namesHeld = 0; // in the index block
    std::string lastName;      // as JSON, the last of them
};

// A block of the page as the runs of frames worked out give it: their
// bytes kept as they are, and joined only on the worker that codes the
// block, so that the thread that puts the runs in their order copies
// nothing.
class BlockPieces {
public:
    // Adds count bytes of run from from, taking them whole where they are.
    void add(std::string& run, std::size_t from, std::size_t count);
    std::size_t size() const { return held; }
    // The block's bytes, one after another.
    std::string joined() const;

private:
    std::vector<std::string> pieces;
    std::size_t held = 0;
};

// A run of frames in the chain of those given to the workers (see
// pageWriting.cpp).
struct PageRunLink;

// Writes the page as the file is read, so that memory stays small whatever
// the show: start, read the file (or give it frame by frame), then finish.
class PageWriter final : public IldaSink {
public:
    PageWriter(std::FILE* to, PageOptions with);
    // Reads the file from its start, as readIldaStarted does, each frame
    // on the page: a regular file in parts, on as many threads as the
    // page's jobs.
    IldaReading read(std::FILE* file, IldaInput& input);
    void frame(const IldaFrame& frame) override;
    // The rest of the page: the show's description, the findings and the
    // player.
    void finish(const std::vector<PageFinding>& findings);
    // True where a write of the page failed, errno then telling why; waits
    // for every block given to be written.
    bool failed();
    // What the frames so far hold still, at the page's scan rate, and what
    // they show of the show, once every frame given is on the page.
    const StillBeamTally& stillBeam();
    const PageShowFigures& figures();

    // Frames read and not yet worked out, in their order: each frame's
    // header as read, its name among those of the batch (most shows name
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
        std::vector<std::string> names;
        std::vector<IldaPoint> points;
    };
    // A run of frames worked out, waiting for its turn to go on the page:
    // its frames' bytes (as appendFrameLight gives them) and their entries
    // coded, with the names the entries list and where blocks end among
    // them; what the frames show of the show; the reading of the part of
    // the file they are.
    struct Worked {
        // A block ends behind this much of data, index and listed.
        struct Cut {
            std::size_t data = 0;
            std::size_t index = 0;
            std::size_t listed = 0;
            bool dataBlock = false; // or an index block; both end in two cuts
        };
        std::string data;
        std::string index;
        std::vector<std::string> listed; // as JSON
        std::vector<Cut> cuts;
        std::size_t frames = 0;
        StillBeamTally still; // of these frames
        PageShowFigures figures;
        std::string insets; // as insetJson takes them
        // Of the part of the file they are, where they were read from it.
        std::optional<IldaPartReading> reading;
        std::uint64_t readTo = 0;
    };

private:
    void writeHead();
    void putWorked(Worked& worked);
    void handOverBatch();
    void putFirstWaiting();
    void putWaiting();
    void write(std::string text);
    // The data block filled so far, in base64.
    void writeDataBlock();
    // The index block filled so far, in base64, and its names.
    void writeIndexBlock();
    // Writes what coding gives, coded on a worker, after what was given
    // before; coding holds that many bytes until it is done.
    void writeCoded(std::function<std::string()> coding, std::size_t holds);
    // Hands a run of frames (read by read) to the workers, after those
    // given before.
    template <typename Read>
    void handOver(Read read);

    PageOptions options;
    BlockPieces data;  // the data block being filled
    BlockPieces index; // the index block being filled, its entries
    std::string names; // of the index block, as members of a JSON list
    bool named = false;
    std::size_t dataBlocks = 0;
    std::size_t indexBlocks = 0;
    StillBeamTally stillTally;
    PageShowFigures shown;
    IldaPartsJoined partsRead;
    std::uint64_t passedOffset = 0; // the file's part on the page ends there
    std::size_t jobs = 1;
    std::string insets; // the frames' insets, as JSON members of a list
    std::size_t frames = 0;
    bool headWritten = false;
    Batch batch; // frames gathered for the workers
    // The next run of frames given to the workers, in the chain of runs.
    std::shared_ptr<PageRunLink> nextLink;
    // The workers' memory, reused run after run.
    ReusePool<PageScratch> scratches;
    // Runs given to the workers, in their order.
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
