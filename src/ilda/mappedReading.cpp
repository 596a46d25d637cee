/*
 * Reads an ILDA file through a memory mapping where one can be had, else from the stream, with the
 * same sink calls either way. On the mapped path a wrapper stands between readIlda and the
 * caller's sink and tells the mapping how far the reading has come. Once the reading is over, the
 * mapping is asked whether the file was cut meanwhile, and that becomes the reading's error.
 */
#include "mappedReading.hpp"

namespace {

// Hands each section on, then gives back the pages before it.
class GivingBack final : public IldaSink {
public:
    GivingBack(IldaSink& to, FileMapping& of) : sink(to), mapping(of) {}
    void frame(const IldaFrame& frame) override
    {
        sink.frame(frame);
        // Only after the sink returns, as the frame's views last for its call; the offset is the
        // frame's own header, so its bytes are passed with a later section.
        passed(frame.offset);
    }
    void palette(const IldaPalette& palette) override
    {
        sink.palette(palette);
        passed(palette.offset);
    }
    bool needsPoints() const override { return sink.needsPoints(); }
    bool takesRecords() const override { return sink.takesRecords(); }
    bool takesKnownFrames() const override { return sink.takesKnownFrames(); }
    IldaKnownFrames knownFrom(std::uint64_t offset) override
    {
        const IldaKnownFrames known = sink.knownFrom(offset);
        if (known.frames > 0) {
            passed(offset + known.bytes);
        }
        return known;
    }

private:
    // The mapping is told every so many bytes, not at each of millions of
    // small frames.
    void passed(std::uint64_t offset)
    {
        // With told at 0, sections at 100000 and 200000 tell nothing; one at 300000 does, being
        // 262144 or more further on.
        if (offset < told || offset - told >= tellingStep) {
            mapping.passed(offset);
            told = offset;
        }
    }

    static constexpr std::uint64_t tellingStep = std::uint64_t{1} << 18;
    IldaSink& sink;
    FileMapping& mapping;
    std::uint64_t told = 0;
};

// What was read past the file's new end was zeros, not the file.
IldaReading toldShortened(const FileMapping& mapping, IldaReading reading)
{
    if (mapping.shortened()) {
        IldaFinding cut;
        cut.kind = IldaFindingKind::shortened;
        cut.bytes = mapping.bytes().size();
        // Replaces any error already there; the findings and frame count stay.
        reading.error = cut;
    }
    return reading;
}

} // namespace

IldaReading readIldaMapped(FileMapping& mapping, IldaSink& sink)
{
    GivingBack givingBack(sink, mapping);
    IldaInput input = ildaFromBytes(mapping.bytes());
    return toldShortened(mapping, readIlda(input, givingBack));
}

IldaReading readIldaFile(std::FILE* file, IldaSink& sink)
{
    FileMapping mapping(file);
    if (mapping.mapped()) {
        return readIldaMapped(mapping, sink);
    }
    IldaInput input = ildaFromFile(file);
    return readIlda(input, sink);
}

IldaReading readIldaStarted(std::FILE* file, IldaInput& input, IldaSink& sink)
{
    return readIldaStarted(file, input, sink,
                           [&](FileMapping& mapping) { return readIldaMapped(mapping, sink); });
}

IldaReading readIldaStarted(std::FILE* file, IldaInput& input, IldaSink& sink,
                            const std::function<IldaReading(FileMapping&)>& readMapped)
{
    const auto ahead = static_cast<long>(input.readAhead.size());
    if (std::fseek(file, -ahead, SEEK_CUR) == 0) {
        // The seek put the bytes read ahead back in the stream, so keeping the old input would
        // give them twice.
        input = ildaFromFile(file);
        // As readIldaFile reads.
        FileMapping mapping(file);
        if (mapping.mapped()) {
            // Checked here too, since readMapped may be any caller's function; a second check sets
            // the same error.
            return toldShortened(mapping, readMapped(mapping));
        }
        return readIlda(input, sink);
    }
    // A pipe can't seek: input still holds the bytes read ahead, and the stream's error flag is
    // cleared before reading on.
    std::clearerr(file);
    return readIlda(input, sink);
}
