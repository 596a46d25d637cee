// The write-into-place that ildafix, ilda2html and ildaopt share, end to end: every
// kind of OUT against both writers, what OUT is afterwards, IN's bytes, the
// permissions, and that nothing is left beside OUT on any path, a signal
// included. Device nodes are made in the test's own folder, never /dev's.
#include "ildaBytes.hpp"
#include "programRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string show = header(frameHeader(0, 2)) + record0(-100, -100, 0, 0, 24) +
                         record0(100, 100, 0, 0x80, 40) + header(frameHeader(0, 0, 0, 0));

struct Writer {
    std::string name;
    std::string program;
    // The command line that writes out from in.
    std::vector<std::string> (*args)(const std::string& in, const std::string& out);
    std::string startOfOutput; // what every output of this writer begins with
    std::string what;          // what it writes, as its refusal of a terminal says
};

const Writer ildafix{"ildafix", ILDAFIX_BINARY,
                     [](const std::string& in, const std::string& out) {
                         return std::vector<std::string>{in, out};
                     },
                     "ILDA", "an ILDA file"};
const Writer ildaopt{"ildaopt", ILDAOPT_BINARY,
                     [](const std::string& in, const std::string& out) {
                         return std::vector<std::string>{in, out};
                     },
                     "ILDA", "an ILDA file"};
const Writer ilda2html{"ilda2html", ILDA2HTML_BINARY,
                       [](const std::string& in, const std::string& out) {
                           return std::vector<std::string>{"-o", out, in};
                       },
                       "<!DOCTYPE html>", "an HTML page"};

// How a run is started, beyond its command line.
struct Start {
    mode_t umask = 022;
    int standardOutput = -1;     // a descriptor for standard output; -1: a pipe read by the test
    int standardInput = -1;      // a descriptor for standard input; -1: /dev/null
    bool asNobody = false;       // the superuser's run drops to the user nobody
    gid_t alsoInGroup = 0;       // and is in this group too, when not 0
    std::string temporaryFolder; // TMPDIR, when not empty
    long fileSizeLimit = -1;
    // Descriptors beyond the standard three closed, and no more than this
    // many open at once, when not -1.
    int openFileLimit = -1;
    bool hangupIgnored = false; // as nohup starts a program
};

struct Ended {
    int status = -1; // exit status, or -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

pid_t startProgram(const fs::path& folder, const std::string& program,
                   const std::vector<std::string>& args, const Start& start, int outPipe,
                   int errPipe)
{
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    if (chdir(folder.c_str()) != 0) {
        _exit(126);
    }
    umask(start.umask);
    const int in = start.standardInput >= 0 ? start.standardInput : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(start.standardOutput >= 0 ? start.standardOutput : outPipe, 1);
    dup2(errPipe, 2);
    if (start.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(start.fileSizeLimit),
                           static_cast<rlim_t>(start.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (start.openFileLimit >= 0) {
        for (long fd = 3; fd < sysconf(_SC_OPEN_MAX); ++fd) {
            close(static_cast<int>(fd));
        }
        const rlimit limit{static_cast<rlim_t>(start.openFileLimit),
                           static_cast<rlim_t>(start.openFileLimit)};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (const int signalNumber : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signalNumber, SIG_DFL);
    }
    if (start.hangupIgnored) {
        std::signal(SIGHUP, SIG_IGN);
    }
    if (!start.temporaryFolder.empty()) {
        setenv("TMPDIR", start.temporaryFolder.c_str(), 1);
    }
    const gid_t groups[] = {start.alsoInGroup};
    if (start.asNobody && geteuid() == 0 &&
        (setgroups(start.alsoInGroup != 0 ? 1 : 0, groups) != 0 || setgid(65534) != 0 ||
         setuid(65534) != 0)) {
        _exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

std::string readAll(int fd)
{
    std::string bytes;
    char chunk[65536];
    for (ssize_t got = 0; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

Ended waitFor(pid_t pid)
{
    Ended ended;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        ended.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ended.signal = WTERMSIG(status);
    }
    return ended;
}

// The user nobody may not reach the build's folder (a checkout in a home
// or any folder closed to others), so the superuser's runs as nobody run
// copies of the programs, in a folder of their own beside the test's.
fs::path programsForNobody(const fs::path& folder)
{
    return folder.string() + "-programs";
}

bool runsAsNobody(const Start& start)
{
    return start.asNobody && geteuid() == 0;
}

// The programs need nothing but the system's libraries.
void copyProgramsForNobody(const fs::path& folder)
{
    const fs::path programs = programsForNobody(folder);
    fs::create_directory(programs);
    fs::permissions(programs, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    for (const Writer* writer : {&ildafix, &ildaopt, &ilda2html}) {
        fs::copy_file(writer->program, programs / fs::path(writer->program).filename(),
                      fs::copy_options::overwrite_existing);
    }
}

// Why the user nobody can't run the copies in the folder, or "" where it can.
std::string whyNobodyCantRun(const fs::path& folder)
{
    const fs::path program = programsForNobody(folder) / fs::path(ildafix.program).filename();
    const pid_t pid = fork();
    if (pid == 0) {
        const bool reached = setgroups(0, nullptr) == 0 && setgid(65534) == 0 &&
                             setuid(65534) == 0 && chdir(folder.c_str()) == 0 &&
                             access(program.c_str(), X_OK) == 0;
        _exit(reached ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "";
    }
    return "the user nobody can't reach " + folder.string() +
           " (a folder above it is closed to others): set TMPDIR to a folder open to all";
}

// Runs the writer to its end; whileRunning, if any, is done once it has
// started, before its output is read.
Ended runWriter(const fs::path& folder, const Writer& writer, const std::vector<std::string>& args,
                const Start& start = {}, const std::function<void()>& whileRunning = {})
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "no pipes";
        return {};
    }
    const std::string program =
        runsAsNobody(start)
            ? (programsForNobody(folder) / fs::path(writer.program).filename()).string()
            : writer.program;
    const pid_t pid = startProgram(folder, program, args, start, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    if (whileRunning) {
        whileRunning();
    }
    std::string errText;
    std::thread errReader([&] { errText = readAll(err[0]); });
    const std::string outText = readAll(out[0]);
    errReader.join();
    close(out[0]);
    close(err[0]);
    Ended ended = waitFor(pid);
    ended.out = outText;
    ended.err = errText;
    return ended;
}

class WriteIntoPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTemporaryFolder();
        // Open to the user nobody, whom some runs of the superuser become.
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        writeFile(folder / "in.ild", show);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        fs::remove_all(programsForNobody(folder));
    }

    // Readies a test's runs as the user nobody: "" where they can be made,
    // or why not.
    std::string whyNoRunsAsNobody() const
    {
        if (geteuid() != 0) {
            return ""; // the runs are the user's own
        }
        copyProgramsForNobody(folder);
        return whyNobodyCantRun(folder);
    }

    // What the writer gives for in.ild on standard output.
    std::string expected(const Writer& writer)
    {
        const Ended run = runWriter(folder, writer, writer.args("in.ild", "-"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind(writer.startOfOutput, 0), 0U);
        return run.out;
    }

    // Every name under the folder, with what it is: no new file is left.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            names.push_back(fs::relative(entry.path(), folder).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static fs::file_type typeOf(const fs::path& path) { return fs::symlink_status(path).type(); }
    static unsigned modeOf(const fs::path& path)
    {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    fs::path folder;
};

const std::vector<const Writer*> writers = {&ildafix, &ilda2html, &ildaopt};

TEST_F(WriteIntoPlace, OutThatIsInIsRefusedByEveryName)
{
    fs::create_directory(folder / "sub");
    fs::create_hard_link(folder / "in.ild", folder / "hard.ild");
    fs::create_symlink("in.ild", folder / "link.ild");
    fs::create_symlink("link.ild", folder / "linked-link.ild");
    for (const Writer* writer : writers) {
        for (const std::string out :
             {"in.ild", "sub/../in.ild", "hard.ild", "link.ild", "linked-link.ild"}) {
            SCOPED_TRACE(writer->name + " " + out);
            const std::vector<std::string> before = entries();
            const Ended run = runWriter(folder, *writer, writer->args("in.ild", out));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, writer->name + ": in.ild: error: OUT (" + out +
                                   ") is IN itself: refused, IN is unchanged\n");
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(readFile(folder / "in.ild") == show);
            EXPECT_EQ(entries(), before);
            EXPECT_EQ(typeOf(folder / "link.ild"), fs::file_type::symlink);
        }
        // IN on standard input, and OUT its file by name.
        SCOPED_TRACE(writer->name + " from standard input");
        Start start;
        start.standardInput = open((folder / "in.ild").c_str(), O_RDONLY);
        const Ended run = runWriter(folder, *writer, writer->args("-", "in.ild"), start);
        close(start.standardInput);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, writer->name + ": -: error: OUT (in.ild) is IN itself: refused, IN "
                                          "is unchanged\n");
        EXPECT_TRUE(readFile(folder / "in.ild") == show);
    }
}

TEST_F(WriteIntoPlace, FilesAndLinksAreReplacedWholeWithTheirPermissions)
{
    fs::create_directory(folder / "shows");
    for (const Writer* writer : writers) {
        SCOPED_TRACE(writer->name);
        const std::string want = expected(*writer);
        // A missing OUT gets the umask's permissions.
        Start masked;
        masked.umask = 027;
        Ended run = runWriter(folder, *writer, writer->args("in.ild", "new.out"), masked);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(folder / "new.out") == want);
        EXPECT_EQ(modeOf(folder / "new.out"), 0640U);
        // An existing OUT keeps its own.
        writeFile(folder / "private.out", "an older and longer file than the new one by far");
        chmod((folder / "private.out").c_str(), 0600);
        run = runWriter(folder, *writer, writer->args("in.ild", "private.out"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(folder / "private.out") == want);
        EXPECT_EQ(modeOf(folder / "private.out"), 0600U);
        // A link leads to the file that is replaced; the link stays.
        writeFile(folder / "shows/real.out", "the old show");
        chmod((folder / "shows/real.out").c_str(), 0604);
        fs::create_symlink("shows/real.out", folder / "current.out");
        run = runWriter(folder, *writer, writer->args("in.ild", "current.out"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(typeOf(folder / "current.out"), fs::file_type::symlink);
        EXPECT_TRUE(readFile(folder / "shows/real.out") == want);
        EXPECT_EQ(modeOf(folder / "shows/real.out"), 0604U);
        // A link to nothing is refused, and nothing is made.
        fs::create_symlink("shows/missing.out", folder / "dangling.out");
        const std::vector<std::string> before = entries();
        run = runWriter(folder, *writer, writer->args("in.ild", "dangling.out"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, writer->name + ": dangling.out: error: can't write: a symbolic link "
                                          "to no file: refused, nothing is made\n");
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(typeOf(folder / "dangling.out"), fs::file_type::symlink);
        for (const char* made : {"new.out", "private.out", "current.out", "dangling.out"}) {
            fs::remove(folder / made);
        }
        EXPECT_EQ(entries(), (std::vector<std::string>{"in.ild", "shows", "shows/real.out"}))
            << "nothing is left beside OUT";
        EXPECT_TRUE(readFile(folder / "in.ild") == show);
    }
}

// How many calls of a name strace saw in a run, of those it traced, whose
// line holds within too (strace -y names each descriptor's file).
std::size_t callsIn(const fs::path& trace, const std::string& call, const std::string& within = "")
{
    std::size_t calls = 0;
    std::istringstream lines(readFile(trace));
    // Each line is "PID CALL(...) = RESULT".
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" " + call + "(") != std::string::npos &&
            line.find(within) != std::string::npos) {
            ++calls;
        }
    }
    return calls;
}

// The calls of a run of writer under strace that put files on the disk.
struct Flushes {
    int status = -1;
    std::size_t newFile = 0;    // of the new file beside OUT
    std::size_t folder = 0;     // of OUT's folder
    std::size_t fileSystem = 0; // of every file on OUT's file system
    std::size_t sentAhead = 0;  // writing of the new file started early
};

// A file replaced is on the disk before the new one takes its name, so that
// a crash leaves one of them whole, and a large one is sent to the disk as
// it is written; a new OUT is left to the system, as cp leaves its own, and
// waits for no disk.
class WaitingForTheDisk : public WriteIntoPlace {
protected:
    void SetUp() override
    {
        WriteIntoPlace::SetUp();
        if (std::string(STRACE).empty() || underWrapper()) {
            GTEST_SKIP() << "needs strace (install it), and a program run as itself";
        }
        if (traced(ildafix, "in.ild", "probe.out").status != 0 ||
            !fs::exists(folder / "probe.out")) {
            GTEST_SKIP() << "strace can't trace here";
        }
        fs::remove(folder / "probe.out");
    }
    // looks: the calls that look for a file, traced too, and more: strace's
    // options beyond those that name the calls traced.
    Flushes traced(const Writer& writer, const std::string& in, const std::string& out,
                   const std::string& looks = "", const std::vector<std::string>& more = {})
    {
        Writer tracing = writer;
        tracing.program = STRACE;
        std::vector<std::string> args{"-f", "-qq", "-y", "-e",
                                      "trace=fsync,fdatasync,syncfs,sync,sync_file_range" + looks};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"-o", "trace.txt", writer.program});
        const std::vector<std::string> own = writer.args(in, out);
        args.insert(args.end(), own.begin(), own.end());
        const Ended run = runWriter(folder, tracing, args);
        const fs::path trace = folder / "trace.txt";
        const fs::path where = fs::canonical(folder);
        const std::string besideOut = "<" + (where / out).string() + ".";
        const std::string theFolder = "<" + where.string() + ">";
        Flushes flushes;
        flushes.status = run.status;
        flushes.newFile =
            callsIn(trace, "fsync", besideOut) + callsIn(trace, "fdatasync", besideOut);
        flushes.folder = callsIn(trace, "fsync", theFolder);
        flushes.fileSystem = callsIn(trace, "syncfs") + callsIn(trace, "sync");
        flushes.sentAhead = callsIn(trace, "sync_file_range");
        fs::remove(trace);
        return flushes;
    }
};

TEST_F(WaitingForTheDisk, OnlyAFileReplacedWaitsForTheDisk)
{
    for (const Writer* writer : writers) {
        SCOPED_TRACE(writer->name);
        const Flushes fresh = traced(*writer, "in.ild", "new.out");
        EXPECT_EQ(fresh.status, 0);
        EXPECT_EQ(fresh.newFile + fresh.folder + fresh.fileSystem, 0U) << "a new OUT";
        EXPECT_TRUE(readFile(folder / "new.out") == expected(*writer));
        const Flushes over = traced(*writer, "in.ild", "new.out");
        EXPECT_EQ(over.status, 0);
        EXPECT_GE(over.newFile, 1U) << "a file replaced is on the disk before it is renamed";
        EXPECT_GE(over.folder, 1U) << "and the rename after it";
        fs::remove(folder / "new.out");
    }
    // A show of 24 MiB, three times what is written before the writing is
    // sent ahead.
    std::string big;
    for (int frame = 0; frame < 48; ++frame) {
        big += header(frameHeader(0, 65535, frame, 48));
        for (int point = 0; point < 65535; ++point) {
            big += record0(point - 32768, frame, 0, point == 65534 ? 0x80 : 0, 1);
        }
    }
    big += header(frameHeader(0, 0, 0, 48));
    writeFile(folder / "big.ild", big);
    const Flushes fresh = traced(ildafix, "big.ild", "big.out");
    EXPECT_EQ(fresh.newFile + fresh.folder + fresh.fileSystem + fresh.sentAhead, 0U) << "a new OUT";
    const Flushes over = traced(ildafix, "big.ild", "big.out");
    EXPECT_GE(over.newFile, 1U);
    EXPECT_GE(over.sentAhead, 1U) << "a file replaced is sent to the disk as it is written";
    EXPECT_TRUE(readFile(folder / "big.out") == big);
}

// Another run makes OUT after this one last looked for it, just before the
// rename: strace tells the run there is no file at OUT's name at every look
// (the file was there all along), and the file is replaced only once what
// the run wrote is on the disk.
TEST_F(WaitingForTheDisk, AFileMadeAtOutsNameDuringTheRunWaitsForTheDiskToo)
{
    for (const Writer* writer : writers) {
        SCOPED_TRACE(writer->name);
        writeFile(folder / "theirs.out", "another run's file");
        const Flushes flushes =
            traced(*writer, "in.ild", "theirs.out", ",newfstatat,fstatat64,stat,lstat,statx",
                   {"-P", "theirs.out", "-P", ".", "-e",
                    "inject=newfstatat,fstatat64,stat,lstat,statx:error=ENOENT"});
        EXPECT_EQ(flushes.status, 0);
        EXPECT_TRUE(readFile(folder / "theirs.out") == expected(*writer));
        EXPECT_GE(flushes.newFile + flushes.fileSystem, 1U)
            << "the new file is on the disk before it replaces theirs";
        EXPECT_GE(flushes.folder, 1U) << "and the rename after it";
        fs::remove(folder / "theirs.out");
    }
}

TEST_F(WriteIntoPlace, SetuidAndSetgidBitsAreKept)
{
    // A write clears them for anyone but the superuser, whose run is made
    // the user nobody's, of a file of nobody's.
    if (const std::string why = whyNoRunsAsNobody(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    fs::create_directory(folder / "shared");
    fs::permissions(folder / "shared", fs::perms::all);
    Start start;
    start.asNobody = geteuid() == 0;
    for (const Writer* writer : writers) {
        SCOPED_TRACE(writer->name);
        const std::string want = expected(*writer);
        const fs::path out = folder / "shared/setuid.out";
        writeFile(out, "an old program");
        if (start.asNobody) {
            ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(out.c_str(), 06755), 0);
        const Ended run =
            runWriter(folder, *writer, writer->args("in.ild", "shared/setuid.out"), start);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(out) == want);
        EXPECT_EQ(modeOf(out), 06755U);
        fs::remove(out);
    }
}

TEST_F(WriteIntoPlace, OwnersLongNamesAndTheTemporaryFolder)
{
    if (const std::string why = whyNoRunsAsNobody(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    fs::create_directory(folder / "shared");
    fs::permissions(folder / "shared", fs::perms::all);
    const std::string longName = "shared/" + std::string(250, 'n') + ".ild";
    for (const Writer* writer : writers) {
        SCOPED_TRACE(writer->name);
        const std::string want = expected(*writer);
        // A name as long as a folder holds: the new file beside it has a
        // short one.
        Ended run = runWriter(folder, *writer, writer->args("in.ild", longName));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(folder / longName) == want);
        fs::remove(folder / longName);
        EXPECT_TRUE(fs::is_empty(folder / "shared")) << "nothing is left beside it";
        // Another's file in a group the user is in keeps its group.
        if (geteuid() == 0) {
            writeFile(folder / "shared/theirs.out", "their old file");
            ASSERT_EQ(chown((folder / "shared/theirs.out").c_str(), 1234, 100), 0);
            chmod((folder / "shared/theirs.out").c_str(), 0664);
            Start member;
            member.asNobody = true;
            member.alsoInGroup = 100;
            run = runWriter(folder, *writer, writer->args("in.ild", "shared/theirs.out"), member);
            EXPECT_EQ(run.status, 0) << run.err;
            struct stat status {};
            ASSERT_EQ(stat((folder / "shared/theirs.out").c_str(), &status), 0);
            EXPECT_EQ(status.st_gid, 100U);
            EXPECT_EQ(status.st_mode & 07777, 0664U);
            fs::remove(folder / "shared/theirs.out");
        }
        // The bytes for standard output wait in TMPDIR, or in /tmp where
        // TMPDIR names no folder to write in.
        for (const fs::path& unusable : {folder / "missing", folder / "in.ild"}) {
            Start start;
            start.temporaryFolder = unusable.string();
            run = runWriter(folder, *writer, writer->args("in.ild", "-"), start);
            EXPECT_EQ(run.status, 0) << unusable << ": " << run.err;
            EXPECT_TRUE(run.out == want) << unusable;
            run = runWriter(folder, *writer, writer->args("in.ild", "/dev/null"), start);
            EXPECT_EQ(run.status, 0) << unusable << ": " << run.err;
            EXPECT_EQ(run.err.find(": error: "), std::string::npos) << run.err;
        }
        // Where the temporary file can't be made, here for want of a
        // descriptor (IN takes the last), the folder is named, and TMPDIR.
        fs::create_directory(folder / "tmp");
        const std::vector<std::pair<std::string, std::string>> folders = {
            {(folder / "tmp").string(), "TMPDIR (" + (folder / "tmp").string() + ")"},
            {(folder / "missing").string(),
             "/tmp (TMPDIR, " + (folder / "missing").string() + ", can't be written in)"},
        };
        for (const auto& [temporaryFolder, shown] : folders) {
            Start start;
            start.temporaryFolder = temporaryFolder;
            start.openFileLimit = 4;
            run = runWriter(folder, *writer, writer->args("in.ild", "-"), start);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, writer->name +
                                   ": -: error: can't make the temporary file for it in " + shown +
                                   ": Too many open files\n");
            EXPECT_EQ(run.out, "");
        }
        EXPECT_TRUE(fs::is_empty(folder / "tmp"));
        fs::remove(folder / "tmp");
    }
}

TEST_F(WriteIntoPlace, DevicesFifosAndDescriptorsAreWrittenInto)
{
    if (const std::string why = whyNoRunsAsNobody(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const bool root = geteuid() == 0;
    if (root) {
        // A private node of the null device, beside the test's own files.
        ASSERT_EQ(mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
            << std::strerror(errno);
    }
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    for (const Writer* writer : writers) {
        SCOPED_TRACE(writer->name);
        const std::string want = expected(*writer);
        if (root) {
            const Ended run = runWriter(folder, *writer, writer->args("in.ild", "null"));
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(typeOf(folder / "null"), fs::file_type::character);
        }
        // A FIFO with a reader gets the very bytes a file would.
        std::string read;
        std::thread reader([&] {
            const int fd = open((folder / "fifo").c_str(), O_RDONLY);
            read = readAll(fd);
            close(fd);
        });
        Ended run = runWriter(folder, *writer, writer->args("in.ild", "fifo"));
        reader.join();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(read == want);
        EXPECT_EQ(typeOf(folder / "fifo"), fs::file_type::fifo);
        // Standard output and descriptor 1 by name, opened for appending: the
        // bytes go behind what the file holds, through the descriptor itself.
        // However the name is spelled, or reached through a link. Names in the
        // machine's /dev are given to runs of the user nobody, who could make
        // no file beside them.
        fs::create_symlink("/dev/stdout", folder / "my-stdout");
        for (const std::string name :
             {"/dev/stdout", "/dev/fd/1", "//dev/stdout", "/dev/./fd/1", "/dev//stdout",
              "my-stdout", "/proc/self/fd/1", "/proc/thread-self/fd/1"}) {
            SCOPED_TRACE(name);
            writeFile(folder / "appended", "before\n");
            Start start;
            start.asNobody =
                name.rfind("/dev/", 0) == 0 || name.rfind("//", 0) == 0 || name == "my-stdout";
            start.standardOutput = open((folder / "appended").c_str(), O_WRONLY | O_APPEND);
            run = runWriter(folder, *writer, writer->args("in.ild", name), start);
            close(start.standardOutput);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(readFile(folder / "appended") == "before\n" + want);
        }
        fs::remove(folder / "appended");
        fs::remove(folder / "my-stdout");
    }
    std::vector<std::string> want = {"fifo", "in.ild"};
    if (root) {
        want.emplace_back("null");
    }
    EXPECT_EQ(entries(), want) << "nothing is left beside OUT";
}

// IN is known to be ILDA, or not, before OUT is opened: a FIFO with no
// reader, which would hold the opening until one came, never waits for a
// file that can't be written out. The deadline ends a run that waits.
TEST_F(WriteIntoPlace, ABadInFailsBeforeOutIsOpened)
{
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    writeFile(folder / "junk.ild", "junk\n");
    writeFile(folder / "nothing.ild", "");
    writeFile(folder / "cut.ild", std::string("ILDA\0\0\0\0frame", 13));
    fs::create_directory(folder / "no-read.ild");
    struct Case {
        std::string in;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"junk.ild", "not an ILDA file: it does not start with \"ILDA\""},
        {"nothing.ild", "not an ILDA file: it does not start with \"ILDA\""},
        {"cut.ild", "cut inside a header: 13 bytes at offset 0, where a header has 32"},
        {"no-read.ild", "can't read: Is a directory"},
    };
    const std::vector<std::string> before = entries();
    for (const Writer* writer : {&ildafix, &ildaopt, &ilda2html}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(writer->name + ": " + c.in);
            RunOptions options;
            options.program = writer->program;
            options.args = writer->args(c.in, "fifo");
            options.deadline = std::chrono::seconds(30);
            const ProgramRun run = runProgram(folder, "", options);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, writer->name + ": " + c.in + ": error: " + c.why +
                                   (writer == &ilda2html ? "\n" : "; nothing is written\n"));
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(typeOf(folder / "fifo"), fs::file_type::fifo);
            EXPECT_EQ(entries(), before) << "nothing is made or left";
        }
    }
}

TEST_F(WriteIntoPlace, WhatCantBeWrittenIsRefusedAndNothingIsLeft)
{
    if (const std::string why = whyNoRunsAsNobody(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = (folder / "socket").string();
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.c_str(), socketName.size() + 1);
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // No one but the superuser writes in it, and the superuser's run is
    // made the user nobody's.
    fs::create_directory(folder / "locked");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    const std::vector<std::string> before = entries();
    struct Case {
        std::string name;
        std::string out;
        Start start;
        std::string wantErr;
    };
    Start asNobody;
    asNobody.asNobody = true;
    Start smallFiles;
    smallFiles.fileSizeLimit = 50;
    for (const Writer* writer : writers) {
        const std::vector<Case> cases = {
            {"a socket",
             "socket",
             {},
             writer->name + ": socket: error: can't write: No such device or address\n"},
            {"a folder",
             "locked",
             {},
             writer->name + ": locked: error: can't write: Is a directory\n"},
            {"a folder that can't be written", "locked/out", asNobody,
             writer->name + ": locked/out: error: can't write: Permission denied\n"},
            {"a file larger than may be written", "big.out", smallFiles, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(writer->name + ": " + c.name);
            const Ended run = runWriter(folder, *writer, writer->args("in.ild", c.out), c.start);
            EXPECT_EQ(run.status, 1);
            if (c.wantErr.empty()) {
                EXPECT_NE(run.err.find(": error: can't write"), std::string::npos) << run.err;
                EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
            } else {
                EXPECT_EQ(run.err, c.wantErr);
            }
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(entries(), before) << "nothing is made or left beside OUT";
        }
    }
    close(server);
}

// A read that fails once the first frame is read: standard input is a
// terminal whose other side closes, after which reads give EIO.
Ended runWithReadErrorAfter(const fs::path& folder, const Writer& writer, const std::string& bytes)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The program must not hold the other side open itself.
    if (master < 0 || fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || grantpt(master) != 0 ||
        unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    Start start;
    start.standardInput = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(start.standardInput, &raw);
    cfmakeraw(&raw);
    tcsetattr(start.standardInput, TCSANOW, &raw);
    return runWriter(folder, writer, writer.args("-", "-"), start, [&] {
        close(start.standardInput);
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(master);
    });
}

TEST_F(WriteIntoPlace, AFailedRunWritesNothingOnStandardOutput)
{
    const std::string firstFrame = show.substr(0, show.size() - 32);
    for (const Writer* writer : writers) {
        SCOPED_TRACE(writer->name);
        const Ended run = runWithReadErrorAfter(folder, *writer, firstFrame);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, writer->name + ": -: error: can't read: Input/output error" +
                               (writer == &ilda2html ? "\n" : "; nothing is written\n"));
        EXPECT_EQ(run.out, "");
    }
}

// A signal while the new file is being written: one that ends the run
// removes the new file and leaves the old one; a hangup the caller ignores,
// as nohup does, leaves the run to finish and put its file in place.
TEST_F(WriteIntoPlace, ASignalRemovesTheNewFileAndEndsTheRunUnlessIgnored)
{
    struct Case {
        int signalNumber;
        bool ignored;
    };
    const std::vector<Case> cases = {
        {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
    for (const Writer* writer : writers) {
        // What the writer makes of the show by the same name, read whole.
        writeFile(folder / "slow.ild", show);
        const std::string want = runWriter(folder, *writer, writer->args("slow.ild", "-")).out;
        fs::remove(folder / "slow.ild");
        ASSERT_EQ(mkfifo((folder / "slow.ild").c_str(), 0600), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(writer->name + " " + strsignal(c.signalNumber) +
                         (c.ignored ? " ignored" : ""));
            Start start;
            start.hangupIgnored = c.ignored;
            writeFile(folder / "old.out", "the old file");
            int out[2];
            int err[2];
            ASSERT_EQ(pipe(out), 0);
            ASSERT_EQ(pipe(err), 0);
            const pid_t pid =
                startProgram(folder, writer->program, writer->args("slow.ild", "old.out"), start,
                             out[1], err[1]);
            close(out[1]);
            close(err[1]);
            // The program reads IN from the FIFO, its new file made, and waits
            // for the rest of the show.
            int feed = open((folder / "slow.ild").c_str(), O_WRONLY);
            ASSERT_GE(feed, 0);
            ASSERT_EQ(write(feed, show.data(), 40), 40);
            bool made = false;
            for (int wait = 0; wait < 1000 && !made; ++wait) {
                for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                    made = made || entry.path().filename().string().rfind("old.out.", 0) == 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(made) << "the new file is made before IN is read";
            kill(pid, c.signalNumber);
            if (c.ignored) {
                const auto rest = static_cast<ssize_t>(show.size() - 40);
                EXPECT_EQ(write(feed, show.data() + 40, show.size() - 40), rest);
                close(feed);
                feed = -1;
            }
            // Standard error closes as the run ends, finished or not.
            const std::string errText = readAll(err[0]);
            const Ended ended = waitFor(pid);
            if (feed >= 0) {
                close(feed);
            }
            close(out[0]);
            close(err[0]);
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.ild", "old.out", "slow.ild"}));
            if (c.ignored) {
                EXPECT_EQ(ended.signal, 0);
                EXPECT_EQ(ended.status, 0) << errText;
                EXPECT_TRUE(readFile(folder / "old.out") == want);
            } else {
                EXPECT_EQ(ended.signal, c.signalNumber);
                EXPECT_EQ(readFile(folder / "old.out"), "the old file");
            }
        }
        fs::remove(folder / "slow.ild");
    }
}

TEST_F(WriteIntoPlace, RunningOutOfMemoryLeavesNothingBehind)
{
    if (underWrapper() || addressSanitizer) {
        GTEST_SKIP()
            << "valgrind and AddressSanitizer reserve address space beyond any small limit";
    }
    std::string large = header(frameHeader(4, 65535));
    for (int i = 0; i < 65535; ++i) {
        large += record4(i - 32768, 32767 - i, 0, i == 65534 ? 0x80 : 0, i & 0xFF, 7, 200);
    }
    large += header(frameHeader(4, 0, 0, 0));
    writeFile(folder / "in.ild", large);
    // ildaopt reads and writes as ildafix does; its search would make the
    // sweep long.
    for (const Writer* writer : {&ildafix, &ilda2html}) {
        SCOPED_TRACE(writer->name);
        const auto runWithin = [&](long limit) {
            RunOptions options;
            options.program = writer->program;
            options.args = writer->args("in.ild", "out.file");
            options.addressSpaceLimit = limit;
            return runProgram(folder, "", options);
        };
        // The lowest limit, to 64 KiB, at which the loader starts the program
        // (below it, it fails with 127, or the process dies before main).
        long low = 1L << 20;
        long high = 512L << 20;
        ASSERT_EQ(runWithin(high).status, 0);
        while (high - low > 65536) {
            const long middle = (low + high) / 2;
            const ProgramRun run = runWithin(middle);
            (run.status == 127 || run.status == -1 ? low : high) = middle;
        }
        fs::remove(folder / "out.file");
        int outOfMemory = 0;
        for (long limit = low; limit < low + (64L << 20); limit += 65536) {
            const ProgramRun run = runWithin(limit);
            if (run.status == 0) {
                break;
            }
            EXPECT_EQ(run.signal, 0) << limit;
            if (run.status == 127) {
                continue; // the loader could not start it after all
            }
            EXPECT_EQ(run.status, 1) << limit;
            // Said about IN, or, where not even the exception could be made,
            // by the program alone.
            if (run.err.find("out of memory") != std::string::npos) {
                ++outOfMemory;
                EXPECT_TRUE(run.err.rfind(writer->name + ": in.ild: error: out of memory; ", 0) ==
                                0 ||
                            run.err == writer->name + ": error: out of memory\n")
                    << run.err;
            }
            EXPECT_EQ(entries(), (std::vector<std::string>{"in.ild"})) << limit << " " << run.err;
        }
        EXPECT_GT(outOfMemory, 0) << "the sweep met no failed allocation";
        fs::remove(folder / "out.file");
    }
}

// ildafix and ildaopt name OUT as cp does, or with -o as the others do.
TEST_F(WriteIntoPlace, OutIsNamedAfterInOrWithDashO)
{
    for (const Writer* writer : {&ildafix, &ildaopt}) {
        SCOPED_TRACE(writer->name);
        const std::string want = expected(*writer);
        const std::vector<std::vector<std::string>> forms = {
            {"-o", "a.out", "in.ild"},
            {"in.ild", "-o", "a.out"},
            {"--portable", "-o", "a.out", "--", "in.ild"},
        };
        for (const std::vector<std::string>& form : forms) {
            const Ended run = runWriter(folder, *writer, form);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(readFile(folder / "a.out") == want);
            fs::remove(folder / "a.out");
        }
        const Ended toStandardOutput = runWriter(folder, *writer, {"-o", "-", "in.ild"});
        EXPECT_EQ(toStandardOutput.status, 0);
        EXPECT_TRUE(toStandardOutput.out == want);
        const std::vector<std::string> before = entries();
        const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
            {{"-o", "a.out", "in.ild", "b.out"}, "OUT is named twice: give -o OUT IN, or IN OUT"},
            {{"in.ild", "b.out", "-o", "a.out"}, "OUT is named twice: give -o OUT IN, or IN OUT"},
            {{"-o", "a.out"}, "IN is needed (-o names OUT)"},
            {{"in.ild", "-o"}, "-o needs a file name"},
            {{"-oa.out", "in.ild"}, "unknown option '-oa.out'"},
        };
        for (const auto& [args, problem] : wrong) {
            SCOPED_TRACE(problem);
            const Ended run = runWriter(folder, *writer, args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err.rfind(writer->name + ": " + problem + "\nusage: " + writer->name, 0),
                      0U)
                << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(entries(), before) << "nothing is written";
        }
    }
}

// A frame file or a page is no text for a person: no writer puts one on a
// terminal, standard output or OUT, as gzip refuses to. The run's terminal
// is a pseudo-terminal, its own /dev/tty.
TEST_F(WriteIntoPlace, NothingIsWrittenToATerminal)
{
    const std::string hint = " to a terminal; give -o FILE, or send standard output to a file "
                             "(> FILE) or a pipe\r\n";
    const std::vector<std::string> before = entries();
    for (const Writer* writer : writers) {
        for (const std::string out : {"-", "/dev/tty", "/dev/stdout"}) {
            SCOPED_TRACE(writer->name + " " + out);
            RunOptions options;
            options.program = writer->program;
            options.args = writer->args("in.ild", out);
            ConsoleRun run = startOnTerminal(folder, options);
            EXPECT_EQ(finish(run), 1);
            EXPECT_EQ(run.seen, writer->name + ": " + out + ": error: refusing to write " +
                                    writer->what + hint);
            EXPECT_EQ(entries(), before) << "nothing is written";
        }
        // A file named beside the terminal is written.
        RunOptions options;
        options.program = writer->program;
        options.args = writer->args("in.ild", "a.out");
        ConsoleRun run = startOnTerminal(folder, options);
        EXPECT_EQ(finish(run), 0) << run.seen;
        EXPECT_TRUE(readFile(folder / "a.out") == expected(*writer));
        fs::remove(folder / "a.out");
    }
    // The page goes to standard output where no -o is given.
    RunOptions page;
    page.program = ilda2html.program;
    page.args = {"in.ild"};
    ConsoleRun run = startOnTerminal(folder, page);
    EXPECT_EQ(finish(run), 1);
    EXPECT_EQ(run.seen, "ilda2html: -: error: refusing to write an HTML page" + hint);
}

} // namespace
