// The player page: one self-contained HTML document holding every frame's
// light, ready to draw, the file's findings and the player itself.
#ifndef POINTS2ILDA_PAGE_WRITING_HPP
#define POINTS2ILDA_PAGE_WRITING_HPP

#include "ilda/ildaReading.hpp"
#include "light/frameLight.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct PageOptions {
    std::uint32_t scanRate = 30000; // points a second
    double framesPerSecond = 30;
    std::string fileName; // shown on the page
    // The scanner model's K, 0 for none: the page then opens in the scanner
    // view, and can be switched to the ideal one.
    std::uint32_t scanner = 0;
};

// Bytes of one point and of one dwell in the page's frame data, all
// little-endian: x, y (int16) and the drawn colour (bits 0 to 11) with the
// kind of the move arriving there (bits 12 and 13); a dwell's x, y, drawn
// colour and repeats.
constexpr std::size_t pagePointBytes = 6;
constexpr std::size_t pageDwellBytes = 8;

// The frame's light as the page keeps it: its points, then its dwells.
std::string encodeFrameLight(const IldaFrame& frame, const FrameLight& light);

// Writes the page as the file is read, frame by frame, so that memory stays
// small whatever the show: start, one frame at a time, then finish.
class PageWriter final : public IldaSink {
public:
    PageWriter(std::FILE* to, PageOptions with);
    void frame(const IldaFrame& frame) override;
    // The rest of the page: the show's index, the findings and the player.
    void finish(const std::vector<std::pair<std::string, std::string>>& findings);
    bool failed() const { return writeFailed; }

private:
    void writeHead();
    void write(const std::string& text);
    void addBase64(std::string_view bytes);
    void flushBase64(bool last);

    std::FILE* out;
    PageOptions options;
    std::string index;        // the frames' entries, as JSON
    std::string scannerLight; // with a scanner: each frame's lit points, as JSON
    std::string pending;      // bytes not yet a whole group of three
    std::string encoded;      // base64 not yet written
    std::uint64_t offset = 0;
    std::size_t frames = 0;
    bool writeFailed = false;
};

// The parts of the page, embedded at build time.
extern const char* const playerHtml;
extern const char* const playerCss;
extern const char* const playerJs;
extern const char* const scannerJs; // the scanner model, before the player

#endif
