#include "fileMapping.hpp"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

FileMapping::FileMapping(std::FILE* /*file*/) {}

FileMapping::~FileMapping() = default;

void FileMapping::passed(std::uint64_t /*offset*/) {}

#else

namespace {

// Pages are given back in steps of this much, each one call.
constexpr std::size_t givingStep = std::size_t{1} << 20;

} // namespace

FileMapping::FileMapping(std::FILE* file)
{
    struct stat status {};
    const int fd = fileno(file);
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    const off_t position = ftello(file);
    if (position < 0 || position > status.st_size) {
        return;
    }
    start = static_cast<std::size_t>(position);
    length = static_cast<std::size_t>(status.st_size);
    if (length == 0) {
        isMapped = true; // nothing to map: no bytes
        return;
    }
    void* at = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
        length = 0;
        return;
    }
    base = at;
    const long page = sysconf(_SC_PAGESIZE);
    pageSize = page > 0 ? static_cast<std::size_t>(page) : pageSize;
    // A hint only: the pages are read ahead, and what fails is no matter.
    static_cast<void>(madvise(base, length, MADV_SEQUENTIAL));
    view = std::string_view(static_cast<const char*>(base) + start, length - start);
    isMapped = true;
}

FileMapping::~FileMapping()
{
    if (base != nullptr) {
        munmap(base, length);
    }
}

void FileMapping::passed(std::uint64_t offset)
{
    if (base == nullptr || offset > view.size()) {
        return;
    }
    // Mostly a section of a few bytes on from the last: nothing to give back.
    const std::size_t at = start + static_cast<std::size_t>(offset);
    if (at >= givenBack && at - givenBack < givingStep) {
        return;
    }
    const std::size_t upTo = at / pageSize * pageSize;
    if (upTo < givenBack) {
        givenBack = 0; // a new pass, from the start
    }
    if (upTo - givenBack < givingStep) {
        return;
    }
    // The pages stay the file's: dropped from this process, they come back
    // from it unchanged where they are read again.
    static_cast<void>(
        madvise(static_cast<char*>(base) + givenBack, upTo - givenBack, MADV_DONTNEED));
    givenBack = upTo;
}

#endif
