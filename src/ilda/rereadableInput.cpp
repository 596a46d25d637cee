/*
 * Settles once how an input can be read from its start repeatedly, then serves each reading from
 * that choice. Bytes in memory stay as they are, a regular file keeps its own handle and the
 * offset where the input began, and any other stream is drained into a temporary file that takes
 * its place. Readings go through the mapping where there is one, else seek back to that offset.
 * Those that use the stream share its one position, so one must end before the next begins.
 */
#include "rereadableInput.hpp"

#include "ilda/mappedReading.hpp"
#include "platform/fileOpening.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace {

bool isRegularFile(std::FILE* file)
{
#if defined(_WIN32)
    struct _stat64 status {};
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

std::int64_t tell(std::FILE* file)
{
#if defined(_WIN32)
    // A long has 32 bits on Windows, too few for offsets from 2 GiB on.
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

bool seek(std::FILE* file, std::int64_t at)
{
#if defined(_WIN32)
    return _fseeki64(file, at, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

bool copyAll(std::FILE* from, std::FILE* to)
{
    std::vector<char> chunk(65536);
    for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0;) {
        if (std::fwrite(chunk.data(), 1, got, to) != got) {
            return false;
        }
    }
    // A count of 0 from fread means the end or an error, so ferror decides; the flush brings out a
    // late write failure here.
    return std::ferror(from) == 0 && std::fflush(to) == 0;
}

} // namespace

Rereadable::Rereadable(const IldaInput& input) : bytes(input.bytes), file(input.file)
{
    if (file == nullptr) {
        return;
    }
    const auto ahead = static_cast<std::int64_t>(input.readAhead.size());
    start = isRegularFile(file) ? tell(file) : -1;
    // At position 100 with 32 bytes read ahead, the input starts at 68. A failed tell gives -1,
    // which also leads to the copy.
    start = start >= ahead ? start - ahead : -1;
    if (start < 0) {
        copy = openTemporaryFile();
        start = 0;
        // The bytes read ahead go first, since the stream has already passed them.
        copied = copy != nullptr &&
                 std::fwrite(input.readAhead.data(), 1, input.readAhead.size(), copy) ==
                     input.readAhead.size() &&
                 copyAll(file, copy) && seek(copy, 0);
        file = copy;
    }
    // Mapped from the input's start, what was read ahead included.
    if (copied && seek(file, start)) {
        mapping = std::make_unique<FileMapping>(file);
    }
}

Rereadable::~Rereadable()
{
    // Only the copy is closed here; the input's own file stays open for its owner.
    if (copy != nullptr) {
        std::fclose(copy);
    }
}

bool Rereadable::read(IldaSink& sink, IldaReading& reading)
{
    if (mapping && mapping->mapped()) {
        reading = readIldaMapped(*mapping, sink);
        return true;
    }
    IldaInput input;
    if (!fromStart(input)) {
        return false;
    }
    reading = readIlda(input, sink);
    return true;
}

bool Rereadable::fromStart(IldaInput& input)
{
    if (file == nullptr) {
        input = ildaFromBytes(bytes);
        return true;
    }
    if (!copied || !seek(file, start)) {
        return false;
    }
    input = ildaFromFile(file);
    return true;
}

std::optional<std::string_view> Rereadable::inMemory() const
{
    if (file == nullptr) {
        return bytes;
    }
    if (mapping && mapping->mapped()) {
        return mapping->bytes();
    }
    return std::nullopt;
}

std::optional<Rereadable::OwnFile> Rereadable::ownMappedFile() const
{
    // A copy is refused because its offsets are not those of the input's own file.
    if (file == nullptr || copy != nullptr || !mapping || !mapping->mapped()) {
        return std::nullopt;
    }
    return OwnFile{fileno(file), static_cast<std::uint64_t>(start)};
}

bool Rereadable::shortenedSinceMapped() const
{
    if (file == nullptr || !mapping || !mapping->mapped()) {
        return false;
    }
    if (mapping->shortened()) {
        return true;
    }
#if defined(_WIN32)
    return false;
#else
    struct stat status {};
    // With start 100 and 900 bytes mapped, a size of 999 counts as shortened; 1000 or more does
    // not, nor does a failed fstat.
    return fstat(fileno(file), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_size) <
               static_cast<std::uint64_t>(start) + mapping->bytes().size();
#endif
}
