/*
 * Checks how the spooler turns the document left for it into a private copy for the printing user.
 * The first tests cover pure functions that derive paths from the spooler's folder, name a copy by
 * time and attempt, and build the client's command line. The fixture then runs CaptureCopy on real
 * files with a fixed time, so repeated captures compete for the same name. The last test covers
 * the private folder made for a user. Run as root, the ownership checks use another user's ids;
 * otherwise they use the caller's own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "ZeltoSpooler/capture.h"
#include "platform/file_copy.h"
#include "temp_dir.h"

using namespace zelto;
using namespace zelto::spooler;

namespace fs = std::filesystem;

namespace {

// The known sub-folder path is cut from the end of the given folder to find the installation, and
// the other paths are built on that.
TEST(SpoolerPaths, AllComeFromTheSpoolersOwnFolder) {
    SpoolerPaths p = FormSpoolerPaths("/opt/zelto/Xtra/Prerequisite/kbgs/kbbin/bin/");
    EXPECT_EQ(p.installFolder, "/opt/zelto/");
    EXPECT_EQ(p.settingsFile, "/opt/zelto/Settings.ini");
    EXPECT_EQ(p.sourcePdf, "/opt/zelto/Xtra/SampleOut.pdf");
    EXPECT_EQ(p.clientProgram, "/opt/zelto/ZeltoUI");

    // Outside its sub-folder nothing is removed or replaced.
    SpoolerPaths elsewhere = FormSpoolerPaths("/usr/local/bin/");
    EXPECT_EQ(elsewhere.installFolder, "/usr/local/bin/");
    // Here the source is the folder itself, with no file name added. CaptureCopy can read no
    // document from it, a case that the fixture's last test runs.
    EXPECT_EQ(elsewhere.sourcePdf, "/usr/local/bin/");
}

// The stamp is month, day, year, then the time, then milliseconds, each padded with zeros: July 3
// gives 0703 and 42 ms gives 042. The first attempt carries no number; the second ends in _2.
TEST(CopyName, StampKeepsItsFixedWidthAndLaterAttemptsAreNumbered) {
    EXPECT_EQ(CopyName("/d/", {2024, 7, 3, 14, 5, 9, 42}), "/d/ZeltoSpooler_07032024-140509-042.pdf");
    EXPECT_EQ(CopyName("/d/", {2024, 12, 31, 23, 59, 59, 999}), "/d/ZeltoSpooler_12312024-235959-999.pdf");
    EXPECT_EQ(CopyName("/d/", {2024, 7, 3, 14, 5, 9, 42}, 2), "/d/ZeltoSpooler_07032024-140509-042_2.pdf");
    EXPECT_EQ(CopyFolder("/var/spool/zelto/", "alice"), "/var/spool/zelto/alice/");
}

// Asterisks are removed from the title wherever they stand, so "**Q*3 report**" becomes "Q3
// report". Empty values keep their place: no page count leaves two blanks in a row, and no title
// leaves a pair of quotes.
TEST(ClientArguments, FormatsThePrintToFaxLine) {
    EXPECT_EQ(ClientArguments("3", "/var/lib/Zelto/Files/a.pdf", "Report*1"),
              "-fromspooler -pages 3 \"/var/lib/Zelto/Files/a.pdf\" \"Report1\"");
    EXPECT_EQ(ClientArguments("", "/x/a.pdf", ""), "-fromspooler -pages  \"/x/a.pdf\" \"\"");
    EXPECT_EQ(ClientArguments("12", "/x/a b.pdf", "**Q*3 report**"),
              "-fromspooler -pages 12 \"/x/a b.pdf\" \"Q3 report\"");
}

class CaptureCopyTest : public ::testing::Test {
protected:
    CaptureCopyTest() {
        WriteAll(source, "%PDF-1.4 the job\n");
        fs::create_directory(folder);
        // As root the copy goes to another user; otherwise it can only stay ours.
        owner = geteuid() == 0 ? platform::FileOwner{65534, 65534} : platform::FileOwner{getuid(), getgid()};
    }
    // The time is the same on each call, so a second capture in one test collides with the first
    // one's name.
    std::string Capture() { return CaptureCopy(source, folder, when, owner); }

    TempDir dir;
    std::string source = dir / "SampleOut.pdf";
    std::string folder = dir / "Files/";
    platform::LocalTime when{2024, 7, 3, 14, 5, 9, 42};
    platform::FileOwner owner;
};

TEST_F(CaptureCopyTest, TheCopyIsPrivateToThePrintingUser) {
    std::string path = Capture();
    EXPECT_EQ(path, folder + "ZeltoSpooler_07032024-140509-042.pdf");
    EXPECT_EQ(ReadAll(path), "%PDF-1.4 the job\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, owner.userId);
    EXPECT_EQ(st.st_gid, owner.groupId);
    EXPECT_TRUE(fs::exists(source)) << "the source stays in place";
}

TEST_F(CaptureCopyTest, JobsInTheSameMillisecondGetTheirOwnCopies) {
    std::string first = Capture();
    // The source is overwritten between captures, so the checks at the end also prove that a later
    // job leaves the earlier copies untouched.
    WriteAll(source, "%PDF-1.4 second job\n");
    std::string second = Capture();
    WriteAll(source, "%PDF-1.4 third job\n");
    std::string third = Capture();
    EXPECT_EQ(second, folder + "ZeltoSpooler_07032024-140509-042_2.pdf");
    EXPECT_EQ(third, folder + "ZeltoSpooler_07032024-140509-042_3.pdf");
    EXPECT_EQ(ReadAll(first), "%PDF-1.4 the job\n");
    EXPECT_EQ(ReadAll(second), "%PDF-1.4 second job\n");
    EXPECT_EQ(ReadAll(third), "%PDF-1.4 third job\n");
}

// The link occupies the first name, so the copy moves on to attempt 2. Writing through the link
// would have changed the victim, and replacing it would have removed the link; both are checked.
TEST_F(CaptureCopyTest, ALinkPlantedUnderTheNameIsNeitherFollowedNorReplaced) {
    std::string victim = dir / "victim";
    WriteAll(victim, "keep me");
    fs::create_symlink(victim, CopyName(folder, when));
    std::string path = Capture();
    EXPECT_EQ(path, CopyName(folder, when, 2));
    EXPECT_EQ(ReadAll(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(CopyName(folder, when)));
}

// A path comes back even when nothing could be copied, so callers cannot take a returned path as
// proof of a file. Once the plain name is occupied, the path returned is the next free one.
TEST_F(CaptureCopyTest, AMissingSourceGivesAPathWhereNoFileIs) {
    fs::remove(source);
    std::string path = Capture();
    EXPECT_EQ(path, CopyName(folder, when));
    EXPECT_FALSE(fs::exists(path));

    // Never the name of another job's copy.
    WriteAll(CopyName(folder, when), "another job");
    path = Capture();
    EXPECT_EQ(path, CopyName(folder, when, 2));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(CaptureCopyTest, AnUnreadableSourceOrFolderLeavesNoPartialFile) {
    // A folder where the PDF should be (the spooler was not in its sub-folder).
    std::string path = CaptureCopy(dir.path() + "/", folder, when, owner);
    EXPECT_FALSE(fs::exists(path));
    path = CaptureCopy(source, dir / "no-such-folder/", when, owner);
    EXPECT_EQ(path, dir / "no-such-folder/ZeltoSpooler_07032024-140509-042.pdf");
    EXPECT_FALSE(fs::exists(path));
}

TEST(PrivateFolderFor, MadeOrTakenOverForItsOwnerAlone) {
    TempDir dir;
    const bool root = geteuid() == 0;
    const std::optional<platform::FileOwner> owner =
        root ? std::optional<platform::FileOwner>(platform::FileOwner{65534, 65534}) : std::nullopt;
    const unsigned expectedUid = root ? 65534 : geteuid();
    std::string path = dir / "alice/";
    struct stat st {};
    // The first round creates the folder. The chmod that ends it leaves the folder at 0777, so the
    // second round has to bring an existing folder back to 0700.
    for (const char* round : {"new", "existing, opened to everyone"}) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(platform::CreatePrivateFolderFor(path, owner));
        // lstat on the name without its closing slash examines the entry itself and would not
        // follow a link.
        ASSERT_EQ(lstat((dir / "alice").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, expectedUid);
        chmod((dir / "alice").c_str(), 0777);
    }
    std::filesystem::create_directory(dir / "target");
    std::filesystem::create_directory_symlink(dir / "target", dir / "link");
    // A link is refused although it leads to a real folder, and so is a plain file. The last case
    // shows that a missing parent folder is not created.
    EXPECT_FALSE(platform::CreatePrivateFolderFor(dir / "link/", owner));
    WriteAll(dir / "file", "x");
    EXPECT_FALSE(platform::CreatePrivateFolderFor(dir / "file/", owner));
    EXPECT_FALSE(platform::CreatePrivateFolderFor(dir / "missing/alice/", owner));
}

}  // namespace
