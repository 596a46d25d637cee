// The frame's far light as the measures give it, each hold looked at in the
// picture's grid only as far as the tolerance, against a brute-force search
// of every sample of every hold over every lit move.
#include "framePoints.hpp"
#include "light/frameMeasures.hpp"
#include "light/scannerModel.hpp"
#include "scannerReference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

IldaPoint at(int x, int y, bool lit = true)
{
    return point(x, y, Rgb{255, 255, 255}, lit);
}

// Random frames: long moves blanked now and then, and small clusters far
// apart, each reached by a blanked jump.
std::vector<std::vector<IldaPoint>> randomFrames()
{
    std::mt19937 random(41);
    std::uniform_int_distribution<int> field(-30000, 30000);
    std::uniform_int_distribution<int> near(-300, 300);
    std::vector<std::vector<IldaPoint>> frames(2);
    for (int i = 0; i < 200; ++i) {
        frames[0].push_back(at(field(random), field(random), i % 5 != 0));
    }
    for (int cluster = 0; cluster < 20; ++cluster) {
        const int cx = field(random);
        const int cy = field(random);
        for (int i = 0; i < 12; ++i) {
            frames[1].push_back(at(cx + near(random), cy + near(random), i != 0));
        }
    }
    return frames;
}

// Each lit hold's farthest sample from every lit move, by brute force.
std::vector<double> farthestOfEachHold(const std::vector<IldaPoint>& points,
                                       const ScannerPath& path)
{
    const std::size_t n = points.size();
    std::vector<std::pair<reference::Place, reference::Place>> picture;
    for (std::size_t i = 0; i < n; ++i) {
        if (points[i].lit()) {
            picture.emplace_back(reference::at(points[(i + n - 1) % n]), reference::at(points[i]));
        }
    }
    std::vector<double> farthest(n, 0);
    std::vector<BeamPlace> samples;
    for (std::size_t hold = 0; hold < n; ++hold) {
        if (!points[hold].lit()) {
            continue;
        }
        holdSamples(path, hold, samples);
        for (const BeamPlace& sample : samples) {
            double nearest = 1e18;
            for (const auto& [from, to] : picture) {
                nearest = std::min(nearest, reference::toChord({sample.x, sample.y}, from, to));
            }
            farthest[hold] = std::max(farthest[hold], nearest);
        }
    }
    return farthest;
}

// The holds whose light falls beyond the tolerance are each found, and the
// farthest light is the farthest of them: a search that stopped short of the
// tolerance would call far light near.
TEST(FarLight, EveryHoldBeyondTheToleranceIsFoundAndTheFarthestMeasured)
{
    for (const std::vector<IldaPoint>& points : randomFrames()) {
        for (const std::uint32_t scanner : {30000U, 3000U}) {
            const ScannerPath path = scannerPathOf(points, 30000, scanner);
            const std::vector<double> farthest = farthestOfEachHold(points, path);
            for (const double tolerance : {64.0, 256.0}) {
                SCOPED_TRACE(std::to_string(points.size()) + " points, K " +
                             std::to_string(scanner) + ", T " + std::to_string(tolerance));
                const LightMeasures measures = lightMeasuresOf(points, path, tolerance);
                const std::vector<std::size_t>& ends = measures.jumpEnds;
                std::set<std::size_t> found;
                for (const MeasuredHold& far : measures.farHolds) {
                    found.insert(far.hold);
                }
                double farthestBeyond = 0;
                std::size_t beyond = 0;
                for (std::size_t hold = 0; hold < points.size(); ++hold) {
                    if (std::find(ends.begin(), ends.end(), hold) != ends.end()) {
                        continue;
                    }
                    if (farthest[hold] > tolerance + 1) {
                        ++beyond;
                        EXPECT_EQ(found.count(hold), 1U) << hold << ": " << farthest[hold];
                    } else if (farthest[hold] < tolerance - 1) {
                        EXPECT_EQ(found.count(hold), 0U) << hold << ": " << farthest[hold];
                    }
                    farthestBeyond = std::max(farthestBeyond, farthest[hold]);
                }
                EXPECT_GT(beyond, 0U) << "the frame puts light beyond the tolerance";
                EXPECT_NEAR(measures.farLight.distance, farthestBeyond, 1e-6 * farthestBeyond);
            }
        }
    }
}

} // namespace
