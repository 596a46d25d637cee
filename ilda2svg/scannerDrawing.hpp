// The frame's light as a real scanner draws it: the path of the scanner
// model, each hold lit in its point's colour and as bright as the time the
// beam spends on each unit of it.
#ifndef POINTS2ILDA_SCANNER_DRAWING_HPP
#define POINTS2ILDA_SCANNER_DRAWING_HPP

#include "ilda/ildaReading.hpp"
#include "light/scannerInset.hpp"
#include "light/scannerModel.hpp"

#include <optional>
#include <string>
#include <vector>

// The blanked holds' path (thin, grey, dashed, beneath) and the group of
// light, for the picture's flipped group; with markHoldStarts, a dot where
// each hold begins, to go on top.
struct ScannerPicture {
    std::string beneath;
    std::string light;
    std::string holdStarts;
};
// How the light is drawn: the whole frame, or (for the inset) the holds
// whose light reaches into a window, magnified, at widths and to a
// tolerance that make them as wide and as fine as the picture's.
struct ScannerLook {
    int magnification = 1;
    std::optional<InsetBox> window; // frame units
};
ScannerPicture drawScannerLight(const std::vector<IldaPoint>& points, const ScannerPath& path,
                                bool markHoldStarts, const ScannerLook& look = {});

#endif
