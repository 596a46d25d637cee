#include "fileMapping.hpp"

#if !defined(_WIN32)
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

FileMapping::FileMapping(std::FILE* /*file*/) {}

FileMapping::~FileMapping() = default;

void FileMapping::passed(std::uint64_t /*offset*/) {}

bool FileMapping::shortened() const
{
    return false;
}

#else

namespace {

// Pages are given back in steps of this much, each one call.
constexpr std::size_t givingStep = std::size_t{1} << 20;

// A page of a mapped file past the file's end gives a bus error where it is
// read: the file was cut while it was mapped. The handler, which can reach
// nothing else, finds the mapping among these and puts zeros in place of
// the rest of it, so that the reading goes on to its end and the program
// tells what happened. A mapping reaches its place here before it is read,
// and leaves it once unmapped.
struct Watched {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
std::array<Watched, 8> watched;
std::atomic<std::size_t> watchedPageSize{4096};

extern "C" void zerosForLostPages(int /*signalNumber*/, siginfo_t* info, void* /*context*/)
{
    char* const fault = static_cast<char*>(info->si_addr);
    const auto at = reinterpret_cast<std::uintptr_t>(fault);
    for (Watched& mapping : watched) {
        const std::uintptr_t end = mapping.end.load();
        if (at >= mapping.begin.load() && at < end) {
            char* const page = fault - at % watchedPageSize.load();
            const auto rest =
                static_cast<std::size_t>(end - reinterpret_cast<std::uintptr_t>(page));
            // The same place, now memory of zeros: the read is made again.
            if (mmap(page, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
                MAP_FAILED) {
                mapping.cut.store(true);
                return;
            }
        }
    }
    // Another fault: it ends the process as it would have.
    std::signal(SIGBUS, SIG_DFL);
}

void mendBusErrors()
{
    struct sigaction action {};
    action.sa_sigaction = zerosForLostPages;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

// The mapping's place among those watched; -1 where all are taken (it is
// then read unwatched, as a file no one cuts).
int watch(const void* base, std::size_t length, std::size_t pageSize)
{
    watchedPageSize.store(pageSize);
    for (std::size_t i = 0; i < watched.size(); ++i) {
        std::uintptr_t free = 0;
        if (watched[i].begin.compare_exchange_strong(free, 1)) {
            watched[i].cut.store(false);
            watched[i].end.store(reinterpret_cast<std::uintptr_t>(base) + length);
            watched[i].begin.store(reinterpret_cast<std::uintptr_t>(base));
            mendBusErrors();
            return static_cast<int>(i);
        }
    }
    return -1;
}

void unwatch(int place)
{
    if (place >= 0) {
        Watched& mapping = watched[static_cast<std::size_t>(place)];
        mapping.end.store(0);
        mapping.begin.store(0);
    }
}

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
    watchPlace = watch(base, length, pageSize);
    view = std::string_view(static_cast<const char*>(base) + start, length - start);
    isMapped = true;
}

FileMapping::~FileMapping()
{
    if (base != nullptr) {
        unwatch(watchPlace);
        munmap(base, length);
    }
}

bool FileMapping::shortened() const
{
    return watchPlace >= 0 && watched[static_cast<std::size_t>(watchPlace)].cut.load();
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
