/*
 * Opens real files in a scratch folder to check which names are accepted for the point list and
 * for the frame file, and what opening does to the bytes already there. The fixture makes the
 * folder with one small point list and removes it after each test. The point list is opened first,
 * because opening the frame file takes that stream to compare against. Where the system allows it,
 * the tests also steer the temporary folder through the environment, which the whole process
 * shares, so the old value is restored at the end.
 */
#include "platform/fileOpening.hpp"

#include "ilda/frameWriter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FileOpening : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder =
            fs::temp_directory_path() / ("points2ilda-" + std::to_string(std::random_device{}()));
        // False when the folder already exists, so a random number met twice fails the set-up
        // instead of mixing two runs' files.
        ASSERT_TRUE(fs::create_directory(folder));
        write(folder / "points.txt", "1 2 3 4");
    }
    void TearDown() override { fs::remove_all(folder); }

    static void write(const fs::path& path, const std::string& bytes)
    {
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the caller opens it. Binary mode keeps Windows from changing line ends.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    fs::path folder;
};

TEST_F(FileOpening, TheFrameFileIsBinaryAndEmptied)
{
    // These 25 bytes are longer than the 8 written below, so any left by an opening that did not
    // empty the file would show up in the comparison.
    write(folder / "out.ild", "an older and longer frame");
    std::FILE* inFile = openPointList((folder / "points.txt").string());
    ASSERT_NE(inFile, nullptr);
    std::FILE* outFile = openFrameFile((folder / "out.ild").string(), inFile);
    ASSERT_NE(outFile, nullptr);
    // A 0x0A must not gain a 0x0D; 0x0D, 0x1A and 0x00 stay single bytes too.
    writePointRecord(outFile, 0x0A0D, 0x1A00, 0x000A);
    // Closing flushes the buffered record, so it has to come before the file is read back.
    std::fclose(outFile);
    std::fclose(inFile);
    // Each value is written high byte first: 0x0A0D gives 0A 0D, 0x1A00 gives 1A 00 and 0x000A
    // gives 00 0A, followed by 00 01. The length of 8 is passed because the literal holds zero
    // bytes, at which it would otherwise end.
    EXPECT_EQ(read(folder / "out.ild"), std::string("\x0A\x0D\x1A\x00\x00\x0A\x00\x01", 8));
}

TEST_F(FileOpening, ThePointListItselfIsNeverTheFrameFile)
{
    std::vector<std::string> names = {"moved.txt", "./moved.txt", "hard.txt"};
    fs::create_hard_link(folder / "points.txt", folder / "hard.txt");
#if !defined(_WIN32) // a symbolic link needs a privilege there
    // The target is relative to the link's own folder, not to the working directory.
    fs::create_symlink("hard.txt", folder / "soft.txt");
    names.emplace_back("soft.txt");
#endif
    std::FILE* inFile = openPointList((folder / "points.txt").string());
    ASSERT_NE(inFile, nullptr);
    // Renamed after it was opened, as it may be on POSIX (Windows refuses to
    // rename an open file): its new name is refused too.
#if defined(_WIN32)
    names = {"points.txt", "./points.txt", "hard.txt"};
#else
    fs::rename(folder / "points.txt", folder / "moved.txt");
#endif
    for (const std::string& name : names) {
        EXPECT_EQ(openFrameFile((folder / name).string(), inFile), nullptr) << name;
    }
    std::fclose(inFile);
    // The hard link shares its bytes with the point list, so it shows that a refused opening did
    // not empty the file first. It is also a name that exists on every platform after the renaming
    // above.
    EXPECT_EQ(read(folder / "hard.txt"), "1 2 3 4");
}

TEST_F(FileOpening, NamesThatNameNoFile)
{
    fs::create_directory(folder / "sub");
    std::FILE* inFile = openPointList((folder / "points.txt").string());
    ASSERT_NE(inFile, nullptr);
    // A name of exactly this length is already too long.
    const std::string tooLong = std::string(maxNameLength, 'n');
    // The 12 characters are "points.txt", a zero byte and an "x". As a C string the name would end
    // at the zero, so the length is given to keep the rest.
    for (const std::string& name :
         {std::string(), (folder / "sub").string(), std::string("points.txt\0x", 12), tooLong}) {
        EXPECT_EQ(openPointList(name), nullptr) << name.substr(0, 40);
        EXPECT_EQ(openFrameFile(name, inFile), nullptr) << name.substr(0, 40);
    }
    std::fclose(inFile);
}

TEST_F(FileOpening, DevicesAreWrittenAsTheyAre)
{
    std::FILE* inFile = openPointList((folder / "points.txt").string());
    ASSERT_NE(inFile, nullptr);
#if defined(_WIN32)
    std::FILE* outFile = openFrameFile("NUL", inFile);
#else
    std::FILE* outFile = openFrameFile("/dev/null", inFile);
#endif
    EXPECT_NE(outFile, nullptr) << "a device has no length to empty";
    // The check above does not end the test, so a null stream must be kept from fclose while the
    // point list still gets closed.
    if (outFile != nullptr) {
        std::fclose(outFile);
    }
    std::fclose(inFile);
}

#if !defined(_WIN32)
// TMPDIR where it names a folder to write in, /tmp otherwise; a message
// names TMPDIR whatever it holds. The variable is put back as it was.
TEST_F(FileOpening, TheTemporaryFolderIsTmpdirOrTmp)
{
    const char* const before = std::getenv("TMPDIR");
    // Copied because the setenv calls below may invalidate the pointer from getenv. After them the
    // pointer is only compared with null.
    const std::string kept = before != nullptr ? before : "";
    struct Case {
        const char* name;
        // No value removes the variable, while an empty string sets it to nothing. Both must lead
        // to /tmp with the same message.
        std::optional<std::string> tmpdir;
        std::string folder;
        std::string shown;
    };
    const std::string missing = (folder / "missing").string();
    const std::string file = (folder / "points.txt").string();
    const std::vector<Case> cases = {
        {"a folder", folder.string(), folder.string(), "TMPDIR (" + folder.string() + ")"},
        {"not set", std::nullopt, "/tmp", "/tmp (TMPDIR is not set)"},
        {"empty", "", "/tmp", "/tmp (TMPDIR is not set)"},
        {"missing", missing, "/tmp", "/tmp (TMPDIR, " + missing + ", can't be written in)"},
        {"a file", file, "/tmp", "/tmp (TMPDIR, " + file + ", can't be written in)"},
        {"escaped", "/no\x1b[2J", "/tmp", "/tmp (TMPDIR, /no\\x1b[2J, can't be written in)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tmpdir) {
            setenv("TMPDIR", c.tmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        EXPECT_EQ(temporaryFolder(), c.folder);
        EXPECT_EQ(temporaryFolderShown(), c.shown);
        std::FILE* const made = openTemporaryFile();
        EXPECT_NE(made, nullptr);
        if (made != nullptr) {
            std::fclose(made);
        }
    }
    if (before != nullptr) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // The first case makes its temporary file in this very folder, so one that kept its name could
    // be met here.
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "points.txt")
        << "the temporary file is removed at once";
}
#endif

} // namespace
