// zelto-sign-update keygen: the private key goes into a new file that only its owner
// can read, and never over something already there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/update/update_signing.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Keygen {
    // Stays -1 until the program has run, so an unset result does not look like success.
    int code = -1;
    std::string out;
    std::string err;
};

// 64 lower-case hex digits and a line end: one raw Ed25519 key.
bool IsKeyLine(const std::string& s) {
    // The size is checked first, which keeps back() and end() - 1 valid for an empty text.
    return s.size() == 65 && s.back() == '\n' &&
           std::all_of(s.begin(), s.end() - 1, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Keygen RunKeygen(const TempDir& dir, const std::string& keyFile) {
    Keygen r;
    // The program becomes $0 and the paths $1 to $3, so no path is parsed as shell text. exec
    // replaces the shell, so the code returned is that of the program itself.
    r.code = platform::RunAndWait({"/bin/sh", "-c", "exec \"$0\" keygen \"$1\" > \"$2\" 2> \"$3\"", SIGN_UPDATE_PROGRAM,
                                   keyFile, dir / "stdout", dir / "stderr"});
    r.out = ReadAll(dir / "stdout");
    r.err = ReadAll(dir / "stderr");
    return r;
}

TEST(SignUpdateKeygen, WritesTheOwnersOwnKeyFileAndPrintsItsPublicKey) {
    TempDir dir;
    const std::string key = dir / "publisher.key";
    Keygen r = RunKeygen(dir, key);
    ASSERT_EQ(r.code, 0) << r.err;

    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string privateKey = ReadAll(key);
    ASSERT_TRUE(IsKeyLine(privateKey)) << privateKey;
    // The line end is taken off because the key is passed on as its 64 digits alone. Deriving the
    // public key again proves that the file and the printed line belong together.
    privateKey.pop_back();
    ASSERT_TRUE(IsKeyLine(r.out)) << r.out;
    EXPECT_EQ(zelto::PublicKeyOf(privateKey), r.out.substr(0, 64));
}

TEST(SignUpdateKeygen, NeverWritesOverWhatIsAlreadyThere) {
    struct Case {
        const char* what;
        bool link;  // a link to the file instead of the file itself
    };
    for (const Case c : {Case{"an existing key file", false}, Case{"a planted link", true}}) {
        TempDir dir;
        const std::string old = dir / "old.key";
        WriteAll(old, "the key the released packages were signed with\n");
        ASSERT_EQ(chmod(old.c_str(), 0644), 0);
        std::string key = old;
        if (c.link) {
            // With a link, the program is given the link's name while the old key lies behind it.
            // Both cases can then check the same file for changes.
            key = dir / "publisher.key";
            fs::create_symlink(old, key);
        }

        Keygen r = RunKeygen(dir, key);
        EXPECT_EQ(r.code, 1) << c.what;
        // The message has to name the path the user gave, not the file a link leads to.
        EXPECT_NE(r.err.find(key + " exists already"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.what << ": no public key for a key that was not kept";
        EXPECT_EQ(ReadAll(old), "the key the released packages were signed with\n") << c.what;
        // The link must still be a link: replacing it with a new key file would leave the old key
        // intact and yet destroy what was there.
        EXPECT_EQ(fs::is_symlink(key), c.link) << c.what;
    }
}

}  // namespace
