// The Debian package that scripts/package builds: lintian finds no error, it holds every
// piece with the owner and mode it needs, and unpacked it gives the installation folder
// that install-suite lays out from the same release build.
//
// The package comes from $ZELTO_PACKAGE, else the newest build-release/zelto_*.deb of the
// source tree (scripts/test builds it first); the release build is the package's folder
// unless $ZELTO_RELEASE_BUILD names another.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A code of -1 stands until RunTool stores the exit status. The text holds both output streams, so
// a failed check can print it as its message.
struct Output {
    int code = -1;
    std::string text;
};

// Runs a program with standard output and error in one file; no shell reads the arguments.
Output RunTool(const TempDir& dir, std::vector<std::string> argv) {
    // The same file serves every run in one test folder. The redirection empties it first and the
    // text is copied into the result before returning, so an earlier Output stays valid after
    // later runs.
    const std::string out = dir / "run-output.txt";
    // The word after the script becomes $0 and the output path $1; shift drops that path, leaving
    // the original arguments as "$@". For {"gzip", "-dc", f} the shell executes exactly those
    // three words, so blanks or quotes in f need no escaping. Because exec replaces the shell, the
    // status that comes back is the tool's own.
    argv.insert(argv.begin(), {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh", out});
    Output result;
    result.code = platform::RunAndWait(argv);
    result.text = ReadAll(out);
    return result;
}

// An unset PATH falls back to the two standard folders. Empty elements, which a shell would read
// as the current folder, are passed over.
bool OnPath(const std::string& tool) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(path, folder, ':'))
        if (!folder.empty() && access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// A non-empty ZELTO_PACKAGE wins without a look at the disk; SetUp checks that it is a regular
// file. An empty result means that no package was found.
std::string FindPackage() {
    if (const char* given = std::getenv("ZELTO_PACKAGE"); given && *given) return given;
    std::string newest;
    fs::file_time_type newestTime{};
    std::error_code ec;
    // With the error code given, a folder that does not exist yields an empty loop instead of an
    // exception, and SetUp can then report the missing package in its own words.
    for (const auto& entry : fs::directory_iterator(ZELTO_SOURCE_DIR "/build-release", ec)) {
        std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (name.rfind("zelto_", 0) != 0 || entry.path().extension() != ".deb") continue;
        // The first match is taken whatever its time, since a default file time is the clock's
        // epoch and need not lie before real files. On equal times the one met first stays.
        if (newest.empty() || entry.last_write_time() > newestTime) {
            newest = entry.path().string();
            newestTime = entry.last_write_time();
        }
    }
    return newest;
}

// "key<separator>value" lines of a control file or a desktop entry; continuation lines,
// group headers and comments are left out.
std::map<std::string, std::string> KeyValues(const std::string& text, const std::string& separator) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The line splits at the first separator, so a value may contain further ones: "Exec=a
        // b=c" gives the key "Exec" and the value "a b=c". Requiring a position above 0 rules out
        // an empty key and also makes line[0] valid. A repeated key keeps its last value.
        size_t at = line.find(separator);
        if (at != std::string::npos && at > 0 && line[0] != ' ' && line[0] != '[' && line[0] != '#')
            values[line.substr(0, at)] = line.substr(at + separator.size());
    }
    return values;
}

std::map<std::string, std::string> ControlFields(const std::string& text) { return KeyValues(text, ": "); }
// The main group's keys only: an action's group has an Exec of its own.
std::map<std::string, std::string> DesktopKeys(const std::string& text) {
    // Without an action group find returns npos, and substr then keeps the whole text.
    return KeyValues(text.substr(0, text.find("\n[Desktop Action ")), "=");
}

bool IsElf(const std::string& path) {
    // The literal is in two parts because a hex escape takes every hex digit that follows, and the
    // E would become part of it. A file shorter than the four bytes simply does not match.
    return ReadAll(path).rfind(
               "\x7f"
               "ELF",
               0) == 0;
}

// Every entry below `root`, relative to it.
std::set<std::string> TreeOf(const std::string& root) {
    std::set<std::string> names;
    // Folders get a trailing slash, so comparing two trees also catches a folder on one side and a
    // file on the other. Links are not descended into and get no slash, even when they point at a
    // folder; a link and a plain file of the same name therefore count as equal here.
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(e.path(), root).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    return names;
}

class PackageContents : public ::testing::Test {
protected:
    // A skip or a fatal failure here keeps the test body from running, so each test can rely on
    // both tools, an existing package file and a build folder name.
    void SetUp() override {
        for (const char* tool : {"dpkg-deb", "lintian"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
        m_deb = FindPackage();
        ASSERT_FALSE(m_deb.empty()) << "no package in " ZELTO_SOURCE_DIR "/build-release: run scripts/package first";
        ASSERT_TRUE(fs::is_regular_file(m_deb)) << m_deb;
        const char* build = std::getenv("ZELTO_RELEASE_BUILD");
        // For /src/build-release/zelto_1.0_amd64.deb the default is /src/build-release.
        m_releaseBuild = build && *build ? build : fs::path(m_deb).parent_path().string();
    }

    std::string m_deb;
    std::string m_releaseBuild;
    // GoogleTest builds a new fixture object for each test, so names such as "root" and "suite"
    // can recur between tests without meeting old contents.
    TempDir m_dir;
};

TEST_F(PackageContents, LintianFindsNoError) {
    Output lint = RunTool(m_dir, {"lintian", "--fail-on", "error", m_deb});
    EXPECT_EQ(lint.code, 0) << lint.text;
    std::istringstream lines(lint.text);
    // The exit status gives the verdict; this loop reports each error line as a failure of its
    // own. Warnings, which start with "W:", pass.
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("E:", 0), 0u) << line;
}

TEST_F(PackageContents, NameVersionAndDependencies) {
    Output info = RunTool(m_dir, {"dpkg-deb", "--field", m_deb});
    ASSERT_EQ(info.code, 0) << info.text;
    auto fields = ControlFields(info.text);
    EXPECT_EQ(fields["Package"], "zelto");
    // Version 1.0 on amd64 must give zelto_1.0_amd64.deb. A field that is absent reads as an empty
    // string through operator[], so it shows up as a mismatch here.
    EXPECT_EQ(fs::path(m_deb).filename().string(),
              "zelto_" + fields["Version"] + "_" + fields["Architecture"] + ".deb");
    // Listed by hand: the print server; found by dpkg-shlibdeps: the libraries linked.
    std::set<std::string> depends;
    std::istringstream list(fields["Depends"]);
    for (std::string item; std::getline(list, item, ',');) {
        std::istringstream words(item);
        std::string name;
        // Extraction skips the blank after the comma and stops before a version bound: " libcurl4
        // (>= 7.0)" is stored as "libcurl4".
        words >> name;
        depends.insert(name);
    }
    for (const char* package : {"cups", "cups-client", "qt6-qpa-plugins", "libqt6widgets6", "libcurl4", "libsqlite3-0",
                                "libcups2", "libsystemd0", "libssl3"})
        EXPECT_EQ(depends.count(package), 1u) << package << " missing from Depends: " << fields["Depends"];
    EXPECT_NE(fields["Recommends"].find("qt6-wayland"), std::string::npos) << fields["Recommends"];
}

TEST_F(PackageContents, FileListHoldsEveryPieceWithItsModeAndOwner) {
    Output list = RunTool(m_dir, {"dpkg-deb", "--contents", m_deb});
    ASSERT_EQ(list.code, 0) << list.text;
    std::map<std::string, std::pair<std::string, std::string>> entries;  // path -> mode, owner
    std::istringstream lines(list.text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        // The listing has the columns of a verbose tar listing, with owner and group as one word.
        // The path ends at the first blank, so the " -> target" part of a link is left out.
        fields >> mode >> owner >> size >> date >> time >> path;
        entries[path] = {mode, owner};
    }
    struct Piece {
        const char* path;
        const char* mode;
    };
    const char* program = "-rwxr-xr-x";
    const char* file = "-rw-r--r--";
    for (const Piece& p : {
             Piece{"./opt/zelto/ZeltoUI", program},
             Piece{"./opt/zelto/zelto-send", program},
             Piece{"./opt/zelto/ZeltoSRV", program},
             Piece{"./opt/zelto/Lazaron", program},
             Piece{"./opt/zelto/Xtra/Prerequisite/kbgs/kbbin/bin/ZeltoSpooler", program},
             Piece{"./opt/zelto/Xtra/Prindle/Prindle", program},
             Piece{"./usr/lib/cups/backend/zelto", "-rwx------"},  // CUPS runs it as root only so
             Piece{"./usr/share/ppd/zelto/ZeltoFaxPrinter.ppd", file},
             Piece{"./usr/lib/zelto/install-printer", program},
             Piece{"./usr/lib/zelto/check-root-only", program},
             Piece{"./etc/zelto/Settings.ini", file},
             Piece{"./usr/share/applications/zelto-settings.desktop", file},
             Piece{"./etc/xdg/autostart/zelto-tray.desktop", file},
             Piece{"./etc/xdg/autostart/lazaron.desktop", file},
             Piece{"./usr/share/icons/hicolor/scalable/apps/zelto.svg", file},
             Piece{"./usr/share/doc/zelto/examples/Settings.ini", file},
             Piece{"./usr/share/man/man1/zelto-send.1.gz", file},
         }) {
        auto it = entries.find(p.path);
        // This must be fatal, because the next checks dereference the iterator.
        ASSERT_NE(it, entries.end()) << p.path << " missing from\n" << list.text;
        EXPECT_EQ(it->second.first, p.mode) << p.path;
        EXPECT_EQ(it->second.second, "root/root") << p.path;
    }
    // Files in /etc are configuration the administrator may change: dpkg keeps their edits.
    Output conffiles = RunTool(m_dir, {"dpkg-deb", "--info", m_deb, "conffiles"});
    ASSERT_EQ(conffiles.code, 0) << conffiles.text;
    for (const auto& [path, attributes] : entries)
        if (path.rfind("./etc/", 0) == 0 && attributes.first[0] == '-') {
            // The listing starts paths with "./" and conffiles with "/", so dropping one character
            // turns "./etc/zelto/Settings.ini" into "/etc/zelto/Settings.ini". The newline keeps a
            // path from matching the beginning of a longer one. The leading '-' in the mode has
            // already limited this to regular files.
            EXPECT_NE(conffiles.text.find(path.substr(1) + "\n"), std::string::npos) << path << " is no conffile";
        }
}

TEST_F(PackageContents, DesktopEntriesStartInstalledProgramsWithTheShippedIcon) {
    const std::string root = m_dir / "root";
    // Extraction with -x only writes the files below root: no maintainer script runs and nothing
    // is registered as installed.
    Output unpack = RunTool(m_dir, {"dpkg-deb", "-x", m_deb, root});
    ASSERT_EQ(unpack.code, 0) << unpack.text;
    struct Entry {
        const char* file;
        const char* exec;
        bool inMenu;
    };
    for (const Entry& e :
         {Entry{"/usr/share/applications/zelto-settings.desktop", "\"/opt/zelto/ZeltoUI\" -configure", true},
          Entry{"/etc/xdg/autostart/zelto-tray.desktop", "\"/opt/zelto/ZeltoUI\" -config", false},
          Entry{"/etc/xdg/autostart/lazaron.desktop", "/opt/zelto/Lazaron", false}}) {
        auto keys = DesktopKeys(ReadAll(root + e.file));
        EXPECT_EQ(keys["Type"], "Application") << e.file;
        EXPECT_EQ(keys["Exec"], e.exec) << e.file;
        // From "\"/opt/zelto/ZeltoUI\" -configure" the cut at the first blank leaves the quoted
        // path, and the next step removes the quotes. A command without arguments is kept whole.
        std::string program = keys["Exec"].substr(0, keys["Exec"].find(' '));
        if (program.size() > 2 && program.front() == '"' && program.back() == '"')
            program = program.substr(1, program.size() - 2);
        EXPECT_TRUE(fs::is_regular_file(root + program)) << e.file << " starts " << program;
        // An entry belongs to the menu unless NoDisplay is present and exactly "true".
        EXPECT_EQ(keys.count("NoDisplay") == 0 || keys["NoDisplay"] != "true", e.inMenu) << e.file;
        // Icon is optional. Asking with count avoids operator[], which would add an empty key.
        if (keys.count("Icon")) {
            EXPECT_TRUE(fs::is_regular_file(root + "/usr/share/icons/hicolor/scalable/apps/" + keys["Icon"] + ".svg"))
                << e.file << " names icon " << keys["Icon"];
        }
    }
    EXPECT_EQ(DesktopKeys(ReadAll(root + "/usr/share/applications/zelto-settings.desktop"))["Name"], "Zelto Settings");
}

// The installation folder in the package is the one install-suite lays out from the same
// build: the same entries with the same modes, the programs the same once stripped, the
// other files the same but for the folder's name.
TEST_F(PackageContents, UnpackedInstallationFolderIsWhatInstallSuiteLaysOut) {
    const std::string root = m_dir / "root";
    Output unpack = RunTool(m_dir, {"dpkg-deb", "-x", m_deb, root});
    ASSERT_EQ(unpack.code, 0) << unpack.text;
    const std::string dest = m_dir / "suite";
    Output suite = RunTool(m_dir, {ZELTO_SOURCE_DIR "/scripts/install-suite", "--build-dir", m_releaseBuild, dest});
    ASSERT_EQ(suite.code, 0) << suite.text;

    const std::string installed = root + "/opt/zelto";
    // Equal trees are a precondition of the loop, which takes names from one side and opens them
    // on both.
    ASSERT_EQ(TreeOf(installed), TreeOf(dest));
    for (const std::string& name : TreeOf(dest)) {
        const std::string ours = installed + "/" + name, theirs = dest + "/" + name;
        if (name.back() == '/') {
            EXPECT_EQ(fs::status(ours).permissions(), fs::status(theirs).permissions()) << name;
            continue;
        }
        // A link reaches its target inside the unpacked root (the machine settings in /etc).
        std::string target = ours;
        if (fs::is_symlink(ours)) {
            fs::path link = fs::read_symlink(ours);
            // An absolute target such as /etc/x would lead to the running machine's own file, so
            // root goes in front of it. A relative one is resolved from the folder that holds the
            // link.
            target = link.is_absolute() ? root + link.string() : (fs::path(ours).parent_path() / link).string();
        }
        ASSERT_TRUE(fs::is_regular_file(target)) << name;
        EXPECT_EQ(fs::status(target).permissions(), fs::status(theirs).permissions()) << name;
        if (IsElf(theirs)) {
            // The stripped copy goes to a separate file, which each program overwrites in turn, so
            // the laid out folder stays as install-suite made it.
            const std::string stripped = m_dir / "stripped";
            Output strip = RunTool(m_dir, {"strip", "-o", stripped, theirs});
            ASSERT_EQ(strip.code, 0) << strip.text;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binaries.
            EXPECT_TRUE(ReadAll(target) == ReadAll(stripped)) << name << " is not the release build's";
        } else {
            // install-suite's desktop entries name its own folder where the package's name /opt/zelto.
            std::string expected = ReadAll(theirs);
            // With dest /tmp/t/suite, "Exec=/tmp/t/suite/Lazaron" becomes
            // "Exec=/opt/zelto/Lazaron". The replacement does not contain dest, so searching again
            // from the same position moves on and the loop ends.
            for (size_t at = expected.find(dest); at != std::string::npos; at = expected.find(dest, at))
                expected.replace(at, dest.size(), "/opt/zelto");
            EXPECT_EQ(ReadAll(target), expected) << name;
        }
    }
}

// zelto-send is on every user's PATH with its manual page, in the package and from
// install-suite alike, and the page documents every option --help lists.
TEST_F(PackageContents, ZeltoSendIsOnThePathWithItsManualPage) {
    const std::string root = m_dir / "root";
    Output unpack = RunTool(m_dir, {"dpkg-deb", "-x", m_deb, root});
    ASSERT_EQ(unpack.code, 0) << unpack.text;
    ASSERT_TRUE(fs::is_symlink(root + "/usr/bin/zelto-send"));
    // The stored link text is compared without following it, since the target is an absolute path
    // outside the unpacked root.
    EXPECT_EQ(fs::read_symlink(root + "/usr/bin/zelto-send").string(), "/opt/zelto/zelto-send");

    const std::string dest = m_dir / "suite";
    const std::string bin = m_dir / "bin";
    const std::string man = m_dir / "man";
    Output suite = RunTool(m_dir, {ZELTO_SOURCE_DIR "/scripts/install-suite", "--build-dir", m_releaseBuild, "--bin",
                                   bin, "--man", man, dest});
    ASSERT_EQ(suite.code, 0) << suite.text;
    ASSERT_TRUE(fs::is_symlink(bin + "/zelto-send"));
    // The link is expected to hold the resolved folder, which differs from dest when the temporary
    // folder is itself reached through a link.
    EXPECT_EQ(fs::read_symlink(bin + "/zelto-send").string(), fs::canonical(dest).string() + "/zelto-send");
    // The compressed bytes are compared, so the gzip headers must agree as well as the page text.
    EXPECT_TRUE(ReadAll(man + "/man1/zelto-send.1.gz") == ReadAll(root + "/usr/share/man/man1/zelto-send.1.gz"));

    Output page = RunTool(m_dir, {"gzip", "-dc", root + "/usr/share/man/man1/zelto-send.1.gz"});
    ASSERT_EQ(page.code, 0) << page.text;
    // The page is read as roff source, where a literal hyphen is written "\-"; the option search
    // below depends on the same spelling.
    EXPECT_EQ(page.text.rfind(".TH ZELTO\\-SEND 1 ", 0), 0u) << page.text;
    Output help = RunTool(m_dir, {root + "/opt/zelto/zelto-send", "--help"});
    ASSERT_EQ(help.code, 0) << help.text;
    std::istringstream lines(help.text);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) continue;
        // The name starts after two blanks and two dashes and ends at a blank or an equals sign: "
        // --page-size=A4" has its '=' at 13, so 9 characters give "page-size". If neither follows,
        // the length is huge and substr stops at the end of the line.
        std::string name = line.substr(4, line.find_first_of(" =", 4) - 4);
        std::string escaped;
        // "page-size" turns into "page\-size", and the page is searched for "\-\-page\-size".
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.text.find("\\-\\-" + escaped), std::string::npos) << "--" << name << " not in the page";
        ++options;
    }
    // Without a minimum, help text in another layout would match no line and the loop would pass
    // having checked nothing.
    EXPECT_GE(options, 10);
}

}  // namespace
