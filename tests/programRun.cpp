/*
 * Starts a program in a child process with its console replaced by pipes or a pseudo-terminal, and
 * reports its output and how it ended. runProgram feeds all input, collects both outputs and
 * waits, in one call. For a dialogue, startOnPipes or startOnTerminal returns a ConsoleRun;
 * waitForText and typeText then work on it, output gathers in its seen text, and finish must come
 * last to reap the child and close the descriptors. Both ways share execProgram in the child and
 * waitForExit in the parent. Errors throw in the parent, while the child leaves with status 127.
 */
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Cut off at 0, because poll takes a negative timeout as waiting without end. Less than a whole
// millisecond counts as 0, so the deadline has then passed.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A negative value leaves the resource as it is. Soft and hard limit are set alike, so an ordinary
// program can't raise its limit again; both survive the exec.
void limit(int resource, long bytes)
{
    if (bytes >= 0) {
        const rlimit value{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        setrlimit(resource, &value);
    }
}

// Makes file descriptor 3 the writing end of a pipe that nobody reads.
void readerlessPipeOnFd3()
{
    int ends[2];
    if (pipe(ends) != 0) {
        _exit(127);
    }
    // With descriptors 3 and 4 from pipe, dup2 puts the writing end on 3, which closes the reading
    // end there, and 4 is closed after it.
    if (ends[1] != 3) {
        dup2(ends[1], 3); // closes ends[0] if it was 3
        close(ends[1]);
    }
    // If the reading end was 3, that number now belongs to the writing end and must stay open.
    if (ends[0] != 3) {
        close(ends[0]);
    }
}

// For the parent only: it reports errno as a number in an exception. The child must leave by _exit
// instead, or it would go on running the tests as a second process.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::to_string(errno));
}

// In the child: never returns.
[[noreturn]] void execProgram(const std::filesystem::path& folder, const RunOptions& options)
{
    if (chdir(folder.c_str()) != 0) {
        _exit(127);
    }
    // The program starts as from a shell: every signal at its default, not
    // as the test has set it, so that it must deal with them itself.
    std::signal(SIGPIPE, SIG_DFL);
    // Valgrind writes files of its own before the program starts, which a
    // small file-size limit would end by this signal.
    std::signal(SIGXFSZ, underWrapper() && options.fileSizeLimit >= 0 ? SIG_IGN : SIG_DFL);
    // Set late, just before the exec. The file size limit concerns regular files, so the pipes
    // that carry the console are not cut short by it.
    limit(RLIMIT_FSIZE, options.fileSizeLimit);
    limit(RLIMIT_AS, options.addressSpaceLimit);
    limit(RLIMIT_STACK, options.stackLimit);
    if (options.readerlessPipeOnFd3) {
        readerlessPipeOnFd3();
    }
    if (!options.consoleOutFile.empty()) {
        // Replaces the pipe already on descriptor 1. There is no O_CREAT, so the file or device
        // must exist, and a relative name is looked up in the folder entered above.
        const int fd = open(options.consoleOutFile.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0) {
            _exit(127);
        }
        close(fd);
    }
    // POINTS2ILDA_TEST_WRAPPER, when set, is a command (such as valgrind and
    // its options, blank-separated) that the program runs under.
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("POINTS2ILDA_TEST_WRAPPER")) {
        std::istringstream stream(wrapper);
        // Splits at blanks only; quotes in the variable have no special meaning.
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
    }
    words.push_back(options.program);
    words.insert(words.end(), options.args.begin(), options.args.end());
    // execvp wants a list of plain pointers that ends in a null. They point into the strings of
    // words, so words must not change from here on.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Looks the command up in PATH if it has no slash, and returns only if it fails. _exit then
    // skips the exit handlers and stream buffers the child copied from the test process.
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits for the program to end, killing it at the deadline.
ProgramRun waitForExit(pid_t pid, Clock::time_point deadline,
                       std::chrono::seconds allowed = programDeadline)
{
    ProgramRun run;
    int status = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG returns at once, so the loop can watch the deadline and looks again every
        // millisecond. wait4 also gives the resource usage of this one child.
        const pid_t got = wait4(pid, &status, WNOHANG, &usage);
        if (got == pid) {
            break;
        }
        if (got < 0 && errno != EINTR) {
            fail("wait4");
        }
        if (millisecondsUntil(deadline) == 0) {
            ADD_FAILURE() << "the program had not ended after " << allowed.count() << " s: killed";
            kill(pid, SIGKILL);
            // Moves the deadline far ahead, so that the kill and the failure happen once and the
            // loop goes on until it has reaped the child.
            deadline = Clock::now() + std::chrono::hours(1);
        }
        usleep(1000);
    }
    // Exactly one of the two tells how the run ended: status is -1 after a signal, and signal is 0
    // after a normal exit.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.maxResidentKiB = usage.ru_maxrss;
    return run;
}

// Appends what fd has ready; false at its end.
bool drain(int fd, std::string& into)
{
    char chunk[4096];
    // One read per call, as only the first is sure not to block after poll. An error counts as the
    // end, which suits a terminal: on Linux, reading it fails once the program's side is closed.
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    into.append(chunk, static_cast<std::size_t>(got));
    return true;
}

} // namespace

ProgramRun runProgram(const std::filesystem::path& folder, const std::string& consoleIn,
                      const RunOptions& options)
{
    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        fail("pipe");
    }
    // A closed console is closed before the program starts: closed after
    // the fork, a program quick enough would write into the open pipe.
    if (options.consoleOutClosed) {
        close(out[0]);
        out[0] = -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep the writing end of its own standard input, or it would never see
        // the end of it. out[0] is -1 here if the console was closed beforehand.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        execProgram(folder, options);
    }
    const Clock::time_point deadline = Clock::now() + options.deadline;
    // The reading ends report their end only when no process holds the writing ends any more, so
    // the parent gives up its copies.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The program may stop reading early, so a write can meet a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);

    std::string shownOut;
    std::string shownErr;
    // One block serves for the whole long word, so the test process needn't hold it either. For
    // 16,000,000 letters there are 244 full blocks and a last one of 9,216, after which piece
    // moves on to consoleIn.
    const std::string letters(65536, 'n');
    const std::size_t total = options.longWordFirst + consoleIn.size();
    // The bytes to feed from position at on, as much as lies in one piece.
    const auto piece = [&](std::size_t at) -> std::pair<const char*, std::size_t> {
        if (at < options.longWordFirst) {
            return {letters.data(), std::min(letters.size(), options.longWordFirst - at)};
        }
        return {consoleIn.data() + (at - options.longWordFirst), total - at};
    };
    std::size_t written = 0;
    int inFd = in[1];
    // With nothing to feed, closing at once lets the program read the end of its input.
    if (total == 0) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true;
    bool errOpen = true;
    if (options.consoleOutClosed) {
        outOpen = false;
    }
    // Input and both outputs are served in turn, since a program blocked on a full output pipe
    // would stop reading its input. A descriptor of -1 makes poll skip that entry.
    while ((outOpen || errOpen) && millisecondsUntil(deadline) > 0) {
        pollfd fds[3] = {
            {outOpen ? out[0] : -1, POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, millisecondsUntil(deadline)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        if (outOpen && fds[0].revents != 0) {
            outOpen = drain(out[0], shownOut);
        }
        if (errOpen && fds[1].revents != 0) {
            errOpen = drain(err[0], shownErr);
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            const auto [from, size] = piece(written);
            // Without POLLOUT the event is an error, such as a reader that has gone, and is
            // treated like a failed write.
            const ssize_t put = (fds[2].revents & POLLOUT) != 0 ? write(inFd, from, size) : -1;
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            }
            // Closing after the last byte is what ends the program's input; if it stopped reading
            // early, the rest is dropped.
            if (put <= 0 || written == total) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) {
        close(inFd);
    }
    if (!options.consoleOutClosed) {
        close(out[0]);
    }
    close(err[0]);
    // Closed outputs don't mean the program has ended, so it gets what is left of the same
    // deadline.
    ProgramRun run = waitForExit(pid, deadline, options.deadline);
    run.out = std::move(shownOut);
    run.err = std::move(shownErr);
    return run;
}

ConsoleRun startOnTerminal(const std::filesystem::path& folder, const RunOptions& options)
{
    ConsoleRun run;
    // O_NOCTTY keeps the new terminal from becoming the controlling one of the test process.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        fail("posix_openpt");
    }
    // Copied into a string, because ptsname may reuse its buffer at the next call.
    const std::string side = ptsname(terminal);
    run.pid = fork();
    if (run.pid < 0) {
        fail("fork");
    }
    if (run.pid == 0) {
        // In a session of its own the child has no controlling terminal yet, and on Linux the
        // terminal opened next becomes it. Standard error goes there too, so it also ends up in
        // seen.
        setsid();
        const int fd = open(side.c_str(), O_RDWR);
        if (fd < 0) {
            _exit(127);
        }
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        close(terminal);
        execProgram(folder, options);
    }
    // Both directions are one descriptor, which finish must therefore close only once.
    run.toProgram = terminal;
    run.fromProgram = terminal;
    return run;
}

// An overload instead of a default argument, so that its address fits a pointer to a function that
// takes just the folder.
ConsoleRun startOnTerminal(const std::filesystem::path& folder)
{
    return startOnTerminal(folder, RunOptions{});
}

// Only input and output are redirected; standard error stays that of the test process.
ConsoleRun startOnPipes(const std::filesystem::path& folder)
{
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        fail("pipe");
    }
    ConsoleRun run;
    run.pid = fork();
    if (run.pid < 0) {
        fail("fork");
    }
    if (run.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            close(fd);
        }
        execProgram(folder, {});
    }
    close(in[0]);
    close(out[1]);
    run.toProgram = in[1];
    run.fromProgram = out[0];
    return run;
}

// Searches everything seen since the start, so text that came earlier is found without waiting. If
// the output ends first, the last piece read still counts.
bool waitForText(ConsoleRun& run, const std::string& want, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (run.seen.find(want) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{run.fromProgram, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) > 0 && !drain(run.fromProgram, run.seen)) {
            return run.seen.find(want) != std::string::npos;
        }
    }
    return true;
}

void readFor(ConsoleRun& run, std::chrono::milliseconds time)
{
    // Waits for a text with NUL bytes that is not expected to appear, so it reads for the whole
    // time unless the output ends sooner. The length 13 keeps both NULs in the string.
    waitForText(run, std::string("\0never shown\0", 13), time);
}

void typeText(ConsoleRun& run, const std::string& text)
{
    // A partial write counts as a failure, which suits short replies that fit into the pipe or
    // terminal in one go.
    if (write(run.toProgram, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fail("write to the program");
    }
}

int finish(ConsoleRun& run)
{
    const Clock::time_point deadline = Clock::now() + programDeadline;
    // What is still pending counts too: a pipe ends, and a terminal gives an
    // error once the program has closed its side.
    while (millisecondsUntil(deadline) > 0) {
        pollfd fd{run.fromProgram, POLLIN, 0};
        const int ready = poll(&fd, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || !drain(run.fromProgram, run.seen)) {
            break;
        }
    }
    const int status = waitForExit(run.pid, deadline).status;
    close(run.toProgram);
    // The input stayed open until here, so a program that still awaits a reply would run into the
    // deadline, not into the end of its input.
    if (run.fromProgram != run.toProgram) {
        close(run.fromProgram);
    }
    return status;
}

bool underWrapper()
{
    // Counts as set even if the variable is empty.
    return std::getenv("POINTS2ILDA_TEST_WRAPPER") != nullptr;
}

ProgramRun runBuilt(const std::filesystem::path& folder, const std::string& program,
                    const std::vector<std::string>& args, const std::string& consoleIn)
{
    RunOptions options;
    options.program = program;
    options.args = args;
    return runProgram(folder, consoleIn, options);
}

std::filesystem::path makeTemporaryFolder()
{
    // mkdtemp replaces the six X in place and creates the folder under that name. The caller has
    // to remove it.
    std::string pattern = (std::filesystem::temp_directory_path() / "points2ilda-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    return pattern;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that can't be opened gives an empty string, the same as an empty file; where the
    // difference matters, ask fs::exists.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Creates the file or empties an existing one, following links. Binary mode keeps line ends
    // and NULs as given.
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void expectScannerFindsNothing(const std::filesystem::path& folder, const std::string& drawer,
                               std::vector<std::string> options, std::size_t frame,
                               const std::string& file)
{
    // The default applies only if the caller gave no rate of its own; options is passed by value,
    // so the additions stay local.
    if (std::find(options.begin(), options.end(), "--scanner") == options.end()) {
        options.insert(options.end(), {"--scanner", "30000"});
    }
    options.insert(options.end(), {"--frame", std::to_string(frame), file});
    const ProgramRun drawn = runBuilt(folder, drawer, options);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    // Standard error is searched as well, so a reported finding fails the check even if the status
    // is 0.
    EXPECT_EQ(drawn.err.find("corner"), std::string::npos) << drawn.err;
    EXPECT_EQ(drawn.err.find("blanked jump"), std::string::npos) << drawn.err;
    EXPECT_EQ(drawn.err.find("warning"), std::string::npos) << drawn.err;
}

void expectHelpAndVersion(const std::filesystem::path& folder, const std::string& program,
                          const std::string& usageLine)
{
    const ProgramRun help = runBuilt(folder, program, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the very start, so this asks whether the help begins
    // with the usage line. The next search starts after it, so the usage line can't satisfy both.
    EXPECT_EQ(help.out.rfind(usageLine, 0), 0U) << help.out;
    EXPECT_NE(help.out.find("\n  --help, -h ", usageLine.size()), std::string::npos)
        << "more than the usage line: " << help.out;
    const ProgramRun version = runBuilt(folder, program, {"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output must be this single line, with the program's file name and not its path.
    EXPECT_EQ(version.out, std::filesystem::path(program).filename().string() +
                               " (points2ilda) " POINTS2ILDA_VERSION "\n");
}
