#include "fileMapping.hpp"

#if !defined(_WIN32)
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

FileMapping::FileMapping(std::FILE* /*file*/) {}

FileMapping::~FileMapping() = default;

void FileMapping::passed(std::uint64_t /*offset*/) {}

void FileMapping::readThrough(std::uint64_t /*begin*/, std::uint64_t /*end*/) const {}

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
    std::atomic<int> file{-1};            // our own descriptor of the mapped file, or -1
    std::atomic<std::uintptr_t> zeros{0}; // the start of the zeros put in, or 0
    std::atomic<char*> mapped{nullptr};   // begin, as the pointer it is
};
std::array<Watched, 8> watched;
std::atomic<std::size_t> watchedPageSize{4096};

// Puts zeros in place of the mapping from page on; the faulting read is
// then made again, and reads them.
bool zerosFrom(Watched& mapping, std::uintptr_t page)
{
    const std::uintptr_t end = mapping.end.load();
    const std::uintptr_t zeros = mapping.zeros.load();
    // Zeros already there fault no more: the fault is another's.
    if (page < mapping.begin.load() || page >= end || (zeros != 0 && page >= zeros)) {
        return false;
    }
    char* const at = mapping.mapped.load() + (page - mapping.begin.load());
    if (mmap(at, static_cast<std::size_t>(end - page), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
        return false;
    }
    mapping.zeros.store(page);
    mapping.cut.store(true);
    return true;
}

// Where the fault's address is not to be trusted (an emulator may give
// another), each watched file's size says what it lost.
bool zerosWhereFilesLost()
{
    const std::uintptr_t pageSize = watchedPageSize.load();
    bool mended = false;
    for (Watched& mapping : watched) {
        struct stat status {};
        const int file = mapping.file.load();
        if (mapping.begin.load() > 1 && file >= 0 && fstat(file, &status) == 0 &&
            status.st_size >= 0) {
            const auto kept =
                (static_cast<std::uintptr_t>(status.st_size) + pageSize - 1) / pageSize * pageSize;
            mended = zerosFrom(mapping, mapping.begin.load() + kept) || mended;
        }
    }
    return mended;
}

extern "C" void zerosForLostPages(int /*signalNumber*/, siginfo_t* info, void* /*context*/)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Watched& mapping : watched) {
        if (at >= mapping.begin.load() && at < mapping.end.load() &&
            zerosFrom(mapping, at - at % watchedPageSize.load())) {
            return;
        }
    }
    if (zerosWhereFilesLost()) {
        return;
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
int watch(void* base, std::size_t length, std::size_t pageSize, int fd)
{
    watchedPageSize.store(pageSize);
    for (std::size_t i = 0; i < watched.size(); ++i) {
        std::uintptr_t free = 0;
        if (watched[i].begin.compare_exchange_strong(free, 1)) {
            watched[i].cut.store(false);
            watched[i].zeros.store(0);
            // Ours, so that it stays open as long as the mapping whatever the
            // caller does with the stream.
            watched[i].file.store(fcntl(fd, F_DUPFD_CLOEXEC, 0));
            watched[i].mapped.store(static_cast<char*>(base));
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
        const int file = mapping.file.exchange(-1);
        if (file >= 0) {
            close(file);
        }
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
    watchPlace = watch(base, length, pageSize, fd);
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

void FileMapping::readThrough(std::uint64_t begin, std::uint64_t end) const
{
    if (base == nullptr || begin > end || end > view.size()) {
        return;
    }
    const std::size_t from = (start + static_cast<std::size_t>(begin) + pageSize - 1) / pageSize;
    const std::size_t to = (start + static_cast<std::size_t>(end)) / pageSize;
    // Each giving back stops every thread of the process a moment: a few
    // pages wait for passed, which gives many at a time.
    if (to > from && (to - from) * pageSize >= givingStep) {
        // As passed gives them back: they come back from the file.
        static_cast<void>(madvise(static_cast<char*>(base) + from * pageSize,
                                  (to - from) * pageSize, MADV_DONTNEED));
    }
}

#endif
