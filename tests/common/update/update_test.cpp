/*
 * Exercises the client's update check, from the version text a server announces to the package
 * that is started or handed to an installer. The plain tests drive parsing, comparison, message
 * and signature functions with small tables. The fixtures run CheckForUpdates against an in-memory
 * transport, a temporary program folder and a callback that plays the user and records each
 * message. Publish fills the transport with an answer, a package and its signature, so it has to
 * run before a check that is meant to find an update. A package that really gets started proves it
 * by writing a marker file, and PackagedUpdateTest replaces the self-updating folder with a
 * read-only one and a scripted desktop.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/update/update_check.h"
#include "common/update/update_package.h"
#include "common/update/update_signing.h"
#include "common/update/updater.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

struct VersionCase {
    const char* text;
    Version parts;
};

TEST(ReadAnnouncedVersion, OneDigitAtPositionsZeroTwoFourSix) {
    const VersionCase cases[] = {
        {"1.0.3.7", {1, 0, 3, 7}},      {"1.10.0.0", {1, 1, 0, 0}},  // only one digit per part is read
        {"9.9.9.9-beta", {9, 9, 9, 9}}, {"a.b.c.d", {0, 0, 0, 0}},  {"1.2.3", {1, 2, 3, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAnnouncedVersion(c.text), c.parts) << c.text;
}

TEST(IsNewer, FirstDifferingPartDecides) {
    // The second part decides here (1 against 2), so the 5 in the third part is not reached.
    EXPECT_FALSE(IsNewer({1, 1, 5, 0}, {1, 2, 0, 0}));
    EXPECT_TRUE(IsNewer({1, 2, 0, 1}, {1, 2, 0, 0}));
    // Equal versions are not newer, so a server announcing the running version leads to no
    // question.
    EXPECT_FALSE(IsNewer({1, 2, 0, 0}, {1, 2, 0, 0}));
    // A larger first part wins although the other three parts are smaller; the next line is the
    // mirror case.
    EXPECT_TRUE(IsNewer({2, 0, 0, 0}, {1, 9, 9, 9}));
    EXPECT_FALSE(IsNewer({0, 9, 9, 9}, {1, 0, 0, 0}));
    EXPECT_TRUE(IsNewer({0, 0, 0, 1}, {0, 0, 0, 0}));
}

// For answers that are not Valid the expected version and url are empty, even when the body
// carried a url.
struct AnswerCase {
    const char* name;
    const char* body;
    UpdateAnswer::Kind kind;
    const char* version;
    const char* url;
};

// An answer ends in one of three kinds. A JSON object with a version string of seven characters is
// Valid, while one whose version is missing, not a string or only five or six characters long is
// Invalid. A body that does not begin with the brace, or does not parse, is Ignore, which covers
// error pages sent in place of the answer.
TEST(ParseUpdateAnswer, Kinds) {
    using K = UpdateAnswer::Kind;
    const AnswerCase cases[] = {
        {"valid", R"({"version":"1.2.0.1","url":"http://h/p"})", K::Valid, "1.2.0.1", "http://h/p"},
        {"extra members", R"({"a":1,"version":"1.2.0.1","url":"u","b":[]})", K::Valid, "1.2.0.1", "u"},
        {"five characters", R"({"version":"1.2.3","url":"u"})", K::Invalid, "", ""},
        {"six characters", R"({"version":"1.2.34","url":"u"})", K::Invalid, "", ""},
        {"version not a string", R"({"version":1.2,"url":"u"})", K::Invalid, "", ""},
        {"no version", R"({"url":"u"})", K::Invalid, "", ""},
        {"empty", "", K::Ignore, "", ""},
        {"html page", "<html><body>502 Bad Gateway</body></html>", K::Ignore, "", ""},
        {"plain text", "Service unavailable", K::Ignore, "", ""},
        {"leading blank", R"( {"version":"1.2.0.1"})", K::Ignore, "", ""},
        {"broken json", R"({"version":"1.2.0.1")", K::Ignore, "", ""},
    };
    for (const auto& c : cases) {
        UpdateAnswer a = ParseUpdateAnswer(c.body);
        EXPECT_EQ(a.kind, c.kind) << c.name;
        // The fields are compared for rejected answers too, so a caller can't pick up a url from
        // an answer that was refused.
        EXPECT_EQ(a.version, c.version) << c.name;
        EXPECT_EQ(a.url, c.url) << c.name;
    }
}

// The texts are compared byte for byte, including the blank before the first line break of the
// question and the line break that ends the invalid-version message.
TEST(UpdateMessages, ExactTexts) {
    EXPECT_EQ(NewerVersionQuestion({1, 2, 0, 0}, "1.2.0.1"),
              "A newer version of this program is available. \n\nCurrent version: 1.2.0.0\nNew Version: "
              "1.2.0.1\n\nDownload and Update (this program will be closed)?");
    // The message quotes the whole body as the server sent it, not just the version member.
    EXPECT_EQ(InvalidVersionInfoMessage("{\"version\":\"1.2.3\"}"),
              "Version info on updates server is invalid:{\"version\":\"1.2.3\"}\n");
    EXPECT_EQ(AboutVersionText({1, 0, 3, 7}), "ZeltoUI Version: 1.0.3.7");
    // The text is 14 characters plus 9 blanks, 23 in all.
    EXPECT_EQ(std::string(kPleaseWait), "Please Wait..." + std::string(9, ' '));
}

// A test double of the network: answers from a table, counts what was asked.
class TableTransport final : public IUpdateTransport {
public:
    // Maps an address to its body; an address that is absent stands for a request that fails.
    std::map<std::string, std::string> answers;
    // Holds the addresses of both Get and Download in the order they were requested, so a test can
    // show that nothing beyond the version answer was fetched.
    std::vector<std::string> asked;
    std::string Get(const std::string& url) override {
        // Recorded before the lookup, so requests that fail are counted as well.
        asked.push_back(url);
        auto it = answers.find(url);
        return it == answers.end() ? std::string() : it->second;
    }
    // Unlike Get, which returns an empty string for an unknown address, this tells a missing file
    // (nullopt) from an empty one.
    std::optional<std::string> Download(const std::string& url, const DownloadProgress& progress) override {
        asked.push_back(url);
        auto it = answers.find(url);
        if (it == answers.end()) return std::nullopt;
        // The callback may be empty, and calling an empty std::function throws. The whole body is
        // reported as one finished step.
        if (progress) progress(it->second.size(), it->second.size());
        return it->second;
    }
};

// Each test gets its own key pair, folder and transport, so packages and requests don't carry over
// between tests.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = GenerateUpdateKeyPair();
        ASSERT_TRUE(pair);
        keys = *pair;
        folder = dir.path() + "/";
        // The marker path is written into the package script, so it must be set before the package
        // is built.
        marker = dir / "started";
        package = "#!/bin/sh\necho started > '" + marker + "'\n";
    }
    // The announced version, the signed version and the signing key are separate so that a test
    // can make them disagree. The version is pasted into the JSON unescaped and must not contain
    // quotes or backslashes.
    void Publish(const std::string& version, const std::string& signedVersion, const std::string& signingKey) {
        transport.answers[kAddress] = R"({"version":")" + version + R"(","url":")" + kPackageUrl + R"("})";
        transport.answers[kPackageUrl] = package;
        auto sig = SignUpdatePackage(package, signedVersion, signingKey);
        // A failed ASSERT leaves only this function; the calling test carries on with no signature
        // published.
        ASSERT_TRUE(sig);
        // The signature is served at the package address with ".sig" appended.
        transport.answers[std::string(kPackageUrl) + ".sig"] = *sig;
    }
    // Runs the check with the user answering `answer` to every question.
    bool Check(MessageAnswer answer, std::vector<Message>& shown, const std::string& key) {
        CUpdater updater(folder, {1, 2, 0, 0});
        bool started = CheckForUpdates(transport, {kAddress, key}, updater, [&](const Message& m) {
            shown.push_back(m);
            // Only yes/no questions get the chosen answer; plain notices are acknowledged with Ok.
            return m.buttons == MessageButtons::YesNo ? answer : MessageAnswer::Ok;
        });
        if (started) {
            // Waiting for the started package makes sure its marker file is written before the
            // test reads it, and checks that the script ended with 0.
            EXPECT_EQ(platform::WaitForExit(updater.StartedPid()), 0);
        }
        return started;
    }

    static constexpr const char* kAddress = "http://update.test/version.json";
    static constexpr const char* kPackageUrl = "http://update.test/ZeltoDriver.Exe";
    TempDir dir;
    std::string folder, marker, package;
    UpdateKeyPair keys;
    TableTransport transport;
};

TEST_F(UpdaterTest, SignedNewerPackageIsStartedAfterYes) {
    Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
    std::vector<Message> shown;
    EXPECT_TRUE(Check(MessageAnswer::Yes, shown, keys.publicKeyHex));
    // An ASSERT, because the next lines index the first message.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, NewerVersionQuestion({1, 2, 0, 0}, "1.2.0.1"));
    EXPECT_EQ(shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(ReadAll(marker), "started\n");
    // The package is still there after the updater inside Check has gone, so the removal tested
    // below is the work of the next constructor.
    EXPECT_EQ(ReadAll(folder + kPackageFileName), package);
    // The downloaded bytes have to become an executable file before they can be started; masking
    // with owner_exec ignores the other permission bits.
    EXPECT_EQ(fs::status(folder + kPackageFileName).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The next updater (the next check or About box) removes the package.
    CUpdater next(folder);
    EXPECT_FALSE(fs::exists(folder + kPackageFileName));
}

TEST_F(UpdaterTest, NoMeansNothingIsDownloaded) {
    Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
    std::vector<Message> shown;
    EXPECT_FALSE(Check(MessageAnswer::No, shown, keys.publicKeyHex));
    // Exactly one request is allowed: neither the package nor its signature may be asked for
    // before the user agrees.
    EXPECT_EQ(transport.asked, std::vector<std::string>{kAddress});
}

TEST_F(UpdaterTest, UpToDateAndInvalidAnswers) {
    struct Case {
        const char* body;
        const char* message;  // empty: nothing shown
    };
    const Case cases[] = {
        {R"({"version":"1.1.5.0","url":"u"})", kUpToDate},
        {R"({"version":"1.2.0.0","url":"u"})", kUpToDate},
        {R"({"version":"1.10.0.0","url":"u"})", kUpToDate},  // read as 1.1.0.0
        {R"({"version":"1.2.3","url":"u"})",
         "Version info on updates server is invalid:{\"version\":\"1.2.3\",\"url\":\"u\"}\n"},
        {"<html>error</html>", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        transport.answers[kAddress] = c.body;
        std::vector<Message> shown;
        // The user would say Yes, so a question asked by mistake would show up as a changed
        // message or a started update.
        EXPECT_FALSE(Check(MessageAnswer::Yes, shown, keys.publicKeyHex)) << c.body;
        if (*c.message == '\0') {
            EXPECT_TRUE(shown.empty()) << c.body;
        } else {
            ASSERT_EQ(shown.size(), 1u) << c.body;
            EXPECT_EQ(shown[0].text, c.message);
            EXPECT_EQ(shown[0].icon, MessageIcon::Information);
        }
    }
}

TEST_F(UpdaterTest, PackagesThatFailVerificationAreNeverStartedNorKept) {
    auto stranger = GenerateUpdateKeyPair();
    ASSERT_TRUE(stranger);
    // Each arrangement is a function because it writes into the shared transport; it runs inside
    // the loop, after the table was emptied.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string key;
    };
    const Case cases[] = {
        {"signed with another key", [&] { Publish("1.2.0.1", "1.2.0.1", stranger->privateKeyHex); }, keys.publicKeyHex},
        {"no signature file",
         [&] {
             Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
             transport.answers.erase(std::string(kPackageUrl) + ".sig");
         },
         keys.publicKeyHex},
        {"package changed after signing",
         [&] {
             Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
             // Changes only the served copy, so the signature made in Publish still belongs to the
             // shorter package.
             transport.answers[kPackageUrl] += "rm -rf /\n";
         },
         keys.publicKeyHex},
        {"signed for another version", [&] { Publish("1.2.0.1", "1.2.0.2", keys.privateKeyHex); }, keys.publicKeyHex},
        {"no key built in", [&] { Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex); }, ""},
        {"package missing",
         [&] {
             Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
             transport.answers.erase(kPackageUrl);
         },
         keys.publicKeyHex},
    };
    for (const auto& c : cases) {
        // Without this a signature or package left by the previous case could satisfy the current
        // one.
        transport.answers.clear();
        c.arrange();
        std::vector<Message> shown;
        EXPECT_FALSE(Check(MessageAnswer::Yes, shown, c.key)) << c.name;
        EXPECT_EQ(shown.size(), 1u) << c.name;  // the question; failures show nothing more
        // The cases share one marker path, so a package started in one case would fail this check
        // in the later ones too.
        EXPECT_FALSE(fs::exists(marker)) << c.name;
        EXPECT_FALSE(fs::exists(folder + kPackageFileName)) << c.name;
    }
}

TEST_F(UpdaterTest, LeftoverPackageDeletedWhenAnUpdaterIsMade) {
    WriteAll(folder + kPackageFileName, "old package");
    CUpdater updater(folder);
    EXPECT_FALSE(fs::exists(folder + kPackageFileName));
    EXPECT_EQ(updater.InstallerPath(), folder + "ZeltoDriver.Exe");
    // The constructor without a version falls back to the version of the build.
    EXPECT_EQ(updater.RunningVersion(), BuildVersion());
}

TEST(PackageSignature, StrictFormat) {
    auto keys = GenerateUpdateKeyPair();
    ASSERT_TRUE(keys);
    auto sig = SignUpdatePackage("bytes", "1.2.0.1", keys->privateKeyHex);
    ASSERT_TRUE(sig);
    EXPECT_EQ(VerifyPackage("bytes", *sig, keys->publicKeyHex, {1, 2, 0, 1}), PackageVerdict::Verified);
    // One surplus byte is a format error, reported as BadSignatureFile and not as a failed
    // signature.
    EXPECT_EQ(VerifyPackage("bytes", *sig + "x", keys->publicKeyHex, {1, 2, 0, 1}), PackageVerdict::BadSignatureFile);
    // Changing the signed version line breaks the signature.
    std::string forged = *sig;
    // Both version texts have seven characters, so the file keeps its layout and only the signed
    // version changes. The search relies on the version standing in the signature file as plain
    // text.
    forged.replace(forged.find("1.2.0.1"), 7, "1.2.0.2");
    // The expected version is the forged one, so a version mismatch can't be the reason for the
    // refusal; only the signature is left to fail.
    EXPECT_EQ(VerifyPackage("bytes", forged, keys->publicKeyHex, {1, 2, 0, 2}), PackageVerdict::BadSignature);
    // A key that is not a well-formed public key is treated like no key at all.
    EXPECT_EQ(VerifyPackage("bytes", *sig, "abcd", {1, 2, 0, 1}), PackageVerdict::NoPublisherKey);
    EXPECT_EQ(PublicKeyOf(keys->privateKeyHex), keys->publicKeyHex);

    // Unlike ReadAnnouncedVersion, this parser reads whole numbers: 10 stays 10, and 65535 is the
    // largest part accepted. The lines below reject a missing part, a trailing blank, 65536 and an
    // empty part.
    EXPECT_EQ(ParseManifestVersion("1.10.0.65535"), (Version{1, 10, 0, 65535}));
    EXPECT_FALSE(ParseManifestVersion("1.2.3"));
    EXPECT_FALSE(ParseManifestVersion("1.2.3.4 "));
    EXPECT_FALSE(ParseManifestVersion("1.2.3.65536"));
    EXPECT_FALSE(ParseManifestVersion("1..3.4"));
}

// An installation that the package manager owns: it names the package of the client
// program. The program folder is read-only, as root's /opt/zelto is to a user.
class PackagedUpdateTest : public UpdaterTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates the keys that Publish signs with; the
        // package it made is replaced below.
        UpdaterTest::SetUp();
        fs::create_directories(dir / "program");
        fs::create_directories(dir / "Downloads");
        program = dir / "program/";
        ASSERT_EQ(chmod(program.c_str(), 0555), 0);
        // A Debian package is an ar archive that starts with its debian-binary member.
        package = "!<arch>\ndebian-binary   1733000000  0     0     100644  4         `\n2.0\n";
        // The callbacks capture the fixture and read its members when they are called, so a test
        // may change installerPresent or installerTakesIt after SetUp.
        desktop.packageOwning = [this](const std::string& file) {
            return file == program + "ZeltoUI" ? std::string("zelto") : std::string();
        };
        desktop.downloadFolder = [this] { return dir / "Downloads/"; };
        desktop.hasPackageInstaller = [this] { return installerPresent; };
        desktop.openInPackageInstaller = [this](const std::string& file) {
            handedOver.push_back(file);
            return installerTakesIt;
        };
    }
    // Gives the owner write permission back before the temporary folder is destroyed with the
    // fixture.
    void TearDown() override { chmod(program.c_str(), 0755); }

    bool CheckPackaged(MessageAnswer answer, std::vector<Message>& shown) {
        CUpdater updater(program, {1, 2, 0, 0});
        return CheckForUpdates(
            transport, {kAddress, keys.publicKeyHex}, updater,
            [&](const Message& m) {
                shown.push_back(m);
                return m.buttons == MessageButtons::YesNo ? answer : MessageAnswer::Ok;
            },
            desktop);
    }
    // An empty list after a check shows that nothing was left in the program folder.
    std::vector<std::string> ProgramFolderFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(program)) names.push_back(e.path().filename().string());
        return names;
    }

    std::string program;
    UpdateDesktop desktop;
    bool installerPresent = true;
    bool installerTakesIt = true;
    std::vector<std::string> handedOver;
};

// The package manager's answer as dpkg-query gives it, from a stand-in first on $PATH.
TEST(DetectInstallation, PackagedWhenThePackageManagerNamesTheProgramsPackage) {
    TempDir dir;
    std::string program = dir.path() + "/";
    std::string query = dir / "dpkg-query";
    WriteAll(query,
             "#!/bin/sh\n"
             "[ \"$1\" = --search ] || exit 2\n"
             "case \"$2\" in\n"
             "  */owned/ZeltoUI) echo \"diversion by other from: $2\"; echo \"zelto:amd64: $2\" ;;\n"
             "  *) echo \"dpkg-query: no path found matching pattern $2\" >&2; exit 1 ;;\n"
             "esac\n");
    ASSERT_EQ(chmod(query.c_str(), 0755), 0);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script's folder goes in front of the old value, so it is found before an installed
    // dpkg-query.
    setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    // The script answers with a diversion line and then "zelto:amd64: ...". The expected "zelto"
    // means that the diversion is skipped and the architecture suffix cut off.
    std::string owner = platform::PackageOwning(dir / "owned/ZeltoUI");
    std::string none = platform::PackageOwning(dir / "loose/ZeltoUI");
    // Restored before the first check, so that the rest of the test program sees the old search
    // path.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(owner, "zelto");
    EXPECT_EQ(none, "");

    auto asked = [&](const std::string& file) { return file == program + "ZeltoUI" ? std::string("zelto") : ""; };
    Installation found = DetectInstallation(program, asked);
    EXPECT_EQ(found.kind, Installation::Kind::Packaged);
    EXPECT_EQ(found.packageName, "zelto");
    EXPECT_EQ(DetectInstallation(dir / "other/", asked).kind, Installation::Kind::ReadOnly);  // no such folder
    EXPECT_EQ(DetectInstallation(program, {}).kind, Installation::Kind::SelfUpdate);          // no package manager
}

TEST_F(PackagedUpdateTest, VerifiedPackageGoesToTheDownloadFolderAndTheInstallerNeverTheProgramFolder) {
    Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
    std::vector<Message> shown;
    // False although the update was delivered: the return value tells whether an updater package
    // was started, and here the file only goes to the installer.
    EXPECT_FALSE(CheckPackaged(MessageAnswer::Yes, shown));
    // The file name is built from the package name and the announced version.
    std::string saved = dir / "Downloads/zelto_1.2.0.1.deb";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, PackagedUpdateQuestion({1, 2, 0, 0}, "1.2.0.1", "zelto", true));
    EXPECT_NE(shown[0].text.find("Current version: 1.2.0.0\nNew Version: 1.2.0.1"), std::string::npos);
    EXPECT_NE(shown[0].text.find("open it in the package installer?"), std::string::npos);
    EXPECT_EQ(shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(shown[1].text, PackageHandedOverMessage(saved));
    EXPECT_EQ(handedOver, std::vector<std::string>{saved});
    EXPECT_EQ(ReadAll(saved), package);
    EXPECT_TRUE(ProgramFolderFiles().empty());
}

TEST_F(PackagedUpdateTest, WithoutAnInstallerTheUserLearnsTheCommand) {
    // Takes effect because the desktop callback reads the flag at the time of the check.
    installerPresent = false;
    Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
    std::vector<Message> shown;
    EXPECT_FALSE(CheckPackaged(MessageAnswer::Yes, shown));
    std::string saved = dir / "Downloads/zelto_1.2.0.1.deb";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, PackagedUpdateQuestion({1, 2, 0, 0}, "1.2.0.1", "zelto", false));
    EXPECT_EQ(shown[1].text, PackageSavedMessage(saved));
    EXPECT_NE(shown[1].text.find("apt install " + saved), std::string::npos);
    EXPECT_TRUE(handedOver.empty());
    EXPECT_EQ(ReadAll(saved), package);
    EXPECT_TRUE(ProgramFolderFiles().empty());
}

TEST_F(PackagedUpdateTest, NoAndRefusedPackagesLeaveNothingAnywhere) {
    // No download at all after No.
    Publish("1.2.0.1", "1.2.0.1", keys.privateKeyHex);
    std::vector<Message> shown;
    EXPECT_FALSE(CheckPackaged(MessageAnswer::No, shown));
    EXPECT_EQ(transport.asked, std::vector<std::string>{kAddress});
    ASSERT_EQ(shown.size(), 1u);

    // A package signed with another key, or one that is no Debian package, is told and
    // kept nowhere.
    auto other = GenerateUpdateKeyPair();
    ASSERT_TRUE(other);
    // The first pass has a proper archive signed with the wrong key, the second a shell script
    // signed with the right one, so each pass has a single reason to be refused.
    for (bool wrongKey : {true, false}) {
        if (!wrongKey) package = "#!/bin/sh\nexit 0\n";
        Publish("1.2.0.1", "1.2.0.1", wrongKey ? other->privateKeyHex : keys.privateKeyHex);
        shown.clear();
        EXPECT_FALSE(CheckPackaged(MessageAnswer::Yes, shown));
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].icon, MessageIcon::Error);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the reason after it open.
        EXPECT_EQ(shown[1].text.rfind("The new version could not be downloaded: ", 0), 0u) << shown[1].text;
        EXPECT_TRUE(fs::is_empty(dir / "Downloads"));
        EXPECT_TRUE(handedOver.empty());
        EXPECT_TRUE(ProgramFolderFiles().empty());
    }
}

TEST_F(PackagedUpdateTest, UpToDateIsSaidAsBefore) {
    Publish("1.2.0.0", "1.2.0.0", keys.privateKeyHex);
    std::vector<Message> shown;
    EXPECT_FALSE(CheckPackaged(MessageAnswer::Yes, shown));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kUpToDate);
}

TEST(ReadOnlyInstallation, NamesTheVersionAndDownloadsNothing) {
    // Root's writes ignore the folder mode, so the folder would not count as read-only.
    if (geteuid() == 0) GTEST_SKIP() << "root may write any folder";
    TempDir dir;
    fs::create_directories(dir / "program");
    std::string program = dir / "program/";
    ASSERT_EQ(chmod(program.c_str(), 0555), 0);
    TableTransport transport;
    transport.answers["http://update.test/v"] = R"({"version":"1.2.0.1","url":"http://update.test/p"})";
    CUpdater updater(program, {1, 2, 0, 0});
    std::vector<Message> shown;
    UpdateDesktop desktop;  // no package database: a hand installation
    // No key is given either: the message appears before any package or signature is needed.
    EXPECT_FALSE(CheckForUpdates(
        transport, {"http://update.test/v", ""}, updater,
        [&](const Message& m) {
            shown.push_back(m);
            return MessageAnswer::Yes;
        },
        desktop));
    // Done before the ASSERT below, which could leave the test early.
    chmod(program.c_str(), 0755);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, ReadOnlyUpdateMessage({1, 2, 0, 0}, "1.2.0.1", program));
    EXPECT_EQ(transport.asked, std::vector<std::string>{"http://update.test/v"});
}

}  // namespace
}  // namespace zelto
