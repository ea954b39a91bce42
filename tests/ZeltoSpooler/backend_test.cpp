// The zelto backend: its device URI, and the real program handing a job to a stand-in
// ZeltoSpooler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "launch_record.h"
#include "platform/process.h"
#include "printer/cups/device_uri.h"
#include "temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using zelto::printer::InstallFolderFromUri;

// A refusal is a null pointer and not an empty string, so a parser that returned an empty folder
// for a bad URI would fail its case instead of passing as a refusal.
struct UriCase {
    const char* uri;
    const char* folder;  // nullptr: refused
};

class DeviceUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(DeviceUri, NamesTheInstallationFolder) {
    auto folder = InstallFolderFromUri(GetParam().uri);
    // The table's null decides which way the case is checked. In the first branch ASSERT_TRUE
    // stops the case before an empty result could be dereferenced.
    if (GetParam().folder) {
        ASSERT_TRUE(folder) << GetParam().uri;
        EXPECT_EQ(*folder, GetParam().folder);
    } else {
        // gtest evaluates the streamed message just when the expectation fails, which here means
        // that folder holds a value, so reading *folder is valid.
        EXPECT_FALSE(folder) << GetParam().uri << " gave " << *folder;
    }
}

// The accepted forms come out with exactly one closing slash, whether the URI had it or not. An
// absent, empty or "localhost" host is accepted and "server" is refused. Escapes are decoded, so
// "My%20Zelto" becomes "My Zelto", and "%2E%2E" is refused just like a plain "..". A cut-off
// escape (%2), an encoded null byte, a query, a relative path, an empty path and another scheme
// each give no folder.
INSTANTIATE_TEST_SUITE_P(
    Forms, DeviceUri,
    ::testing::Values(UriCase{"zelto:/opt/zelto/", "/opt/zelto/"}, UriCase{"zelto:/opt/zelto", "/opt/zelto/"},
                      UriCase{"zelto:///opt/zelto/", "/opt/zelto/"},
                      UriCase{"zelto://localhost/opt/zelto", "/opt/zelto/"},
                      UriCase{"zelto:/opt/My%20Zelto/", "/opt/My Zelto/"}, UriCase{"zelto://server/opt/zelto", nullptr},
                      UriCase{"zelto:opt/zelto", nullptr}, UriCase{"zelto:", nullptr},
                      UriCase{"zelto:/opt/../etc/", nullptr}, UriCase{"zelto:/opt/%2E%2E/etc/", nullptr},
                      UriCase{"zelto:/opt/a%2", nullptr}, UriCase{"zelto:/opt/a%00b", nullptr},
                      UriCase{"zelto:/opt/zelto?x=1", nullptr}, UriCase{"ipp://localhost/printers/x", nullptr},
                      UriCase{"", nullptr}));

// The code stays at -1 when the program could not be started. No test expects that value, so a
// failed start cannot pass for a result of the backend.
struct Outcome {
    int code = -1;
    std::string errors;
};

// An installation folder whose "ZeltoSpooler" is the recording stand-in.
class Backend : public ::testing::Test {
protected:
    Backend() {
        // This also creates Xtra, the parent folder of SampleOut.pdf, so tests can write an
        // earlier job's document there before the first run.
        fs::create_directories(spoolerFolder);
        fs::copy_file(ZELTO_RECORD_LAUNCH, spoolerFolder + "ZeltoSpooler");
        WriteAll(pdf, "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n%%EOF\n");
    }

    // Runs the backend as CUPS would: job-id user title copies options [file], the job on
    // standard input, messages on standard error.
    Outcome RunBackend(std::vector<std::string> args, const std::string& input, std::vector<std::string> env) {
        std::string errFile = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The file actions are carried out in the child, so the test's own standard input and
        // error are left alone. Standard output is not redirected and is not part of the Outcome.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        args.insert(args.begin(), ZELTO_BACKEND);
        // argv and envp hold pointers into the strings of args and env, so both vectors must be
        // complete before their pointers are taken. An insertion afterwards could move the strings
        // and leave the pointers dangling. Both arrays end in a null pointer, as posix_spawn
        // requires.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        env.push_back("ZELTO_RECORD_FILE=" + record);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        Outcome out;
        // posix_spawn reports success as 0 and failure as an error number. Waiting here means that
        // the messages and the files on disk are final when the caller looks at them.
        if (posix_spawn(&pid, ZELTO_BACKEND, &actions, nullptr, argv.data(), envp.data()) == 0)
            out.code = platform::WaitForExit(pid);
        posix_spawn_file_actions_destroy(&actions);
        out.errors = ReadAll(errFile);
        return out;
    }
    std::vector<std::string> Uri() const { return {"DEVICE_URI=zelto:" + install}; }
    std::vector<std::string> JobArgs() const { return {"42", "alice", "Report*1", "1", "finishings=3"}; }

    TempDir dir;
    // The blank in the folder name puts a space into the URI and into the spooler's path on each
    // run. These members are initialised in the order of their declaration and build on one
    // another, so dir must stay first and install before the two paths derived from it.
    std::string install = dir.path() + "/inst all/";
    std::string spoolerFolder = install + "Xtra/Prerequisite/kbgs/kbbin/bin/";
    std::string sampleOut = install + "Xtra/SampleOut.pdf";
    std::string record = dir / "spooler-record.txt";
    std::string pdf = dir / "job.pdf";
};

TEST_F(Backend, KeepsThePdfPrivatelyAndRunsTheSpoolerWhileTheJobPrints) {
    Outcome out = RunBackend(JobArgs(), pdf, Uri());
    EXPECT_EQ(out.code, 0) << out.errors;
    // The spooler has made its copy by the time it ends: the document is kept no longer.
    EXPECT_FALSE(fs::exists(sampleOut));

    auto r = ReadLaunchRecord(record);
    // The assertion has to stop the test here, since the lines below dereference the record.
    ASSERT_TRUE(r) << "the backend waits for the spooler, so its record is there";
    EXPECT_EQ(r->args, std::vector<std::string>{spoolerFolder + "ZeltoSpooler"});
    EXPECT_EQ(r->Item("cwd") + "/", spoolerFolder);
    EXPECT_EQ(r->Env("DEVICE_URI"), "zelto:" + install) << "the spooler sees the print server's environment";
    // The job and the user cupsd authenticated, as cupsd handed them over.
    EXPECT_EQ(r->Env("ZELTO_JOB_ID"), "42");
    EXPECT_EQ(r->Env("ZELTO_JOB_USER"), "alice");

    // A job given as a file argument instead of on standard input.
    fs::remove(record);
    WriteAll(pdf, "%PDF-1.4 second\n");
    auto args = JobArgs();
    args.push_back(pdf);
    // With /dev/null on standard input the document can come from nowhere but the file argument.
    // The record of the first run was removed above, so a record found afterwards belongs to this
    // run.
    out = RunBackend(args, "/dev/null", Uri());
    EXPECT_EQ(out.code, 0) << out.errors;
    EXPECT_FALSE(fs::exists(sampleOut));
    EXPECT_TRUE(fs::exists(record));
}

TEST_F(Backend, RefusesAJobThatIsNotAPdf) {
    // A document from an earlier job is put in place first, to show that a refused job neither
    // replaces nor deletes it.
    WriteAll(sampleOut, "%PDF- earlier job");
    // The texts cover a wrong beginning, a beginning cut off before the signature is complete, and
    // a job with no bytes at all.
    for (std::string text : {"Hello, world\n", "%PD", ""}) {
        WriteAll(dir / "job.txt", text);
        Outcome out = RunBackend(JobArgs(), dir / "job.txt", Uri());
        EXPECT_EQ(out.code, 1) << text;  // failed: the queue's policy aborts the job
        EXPECT_NE(out.errors.find("ERROR: The job did not arrive as a PDF document"), std::string::npos) << out.errors;
    }
    EXPECT_FALSE(fs::exists(record)) << "the spooler is not started";
    EXPECT_EQ(ReadAll(sampleOut), "%PDF- earlier job");
    // Looks for leftovers under any other name: apart from folders, Xtra may hold just the earlier
    // job's SampleOut.pdf, so a half-received job kept in a temporary file there would show up.
    for (const auto& entry : fs::directory_iterator(install + "Xtra"))
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "SampleOut.pdf") << entry.path();
}

TEST_F(Backend, TheSpoolersEndDecidesWhetherTheJobIsDoneHeldOrFailed) {
    // The spooler's exit code is translated, not passed through: 0 stays 0, 4 becomes 3 (held), 1
    // stays 1, and 3 also becomes 1. The 42 in the release hint is the job id from JobArgs. The
    // texts are searched for as parts of the output, so other messages may surround them.
    struct Case {
        const char* spoolerExit;
        int backendExit;  // CUPS_BACKEND_OK, _FAILED (the queue's policy aborts the job), _HOLD
        const char* said;
    } cases[] = {
        {"0", 0, "INFO: Handing the document to ZeltoSpooler"},
        {"4", 3,
         "ERROR: Held: no desktop session of the job's user to open Print to Fax in. Once logged on, "
         "release it with: lp -i 42 -H resume"},
        {"1", 1, "ERROR: Print to Fax refused the job"},
        {"3", 1, "ERROR: ZeltoSpooler ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoolerExit);
        Outcome out = RunBackend(JobArgs(), pdf,
                                 {"DEVICE_URI=zelto:" + install, std::string("ZELTO_RECORD_EXIT=") + c.spoolerExit});
        EXPECT_EQ(out.code, c.backendExit) << out.errors;
        EXPECT_NE(out.errors.find(c.said), std::string::npos) << out.errors;
        EXPECT_FALSE(fs::exists(sampleOut)) << "no document is left behind, whatever the end";
    }
}

TEST_F(Backend, AFolderOthersCanChangeStopsTheQueueWithoutRunningTheSpooler) {
    // Each case opens one folder on the path to the spooler, from above the installation down to
    // the program's own folder. The modes separate the two write bits: 0775 adds it for the group
    // alone, 0757 for others alone, and 0777 for both.
    struct Case {
        const char* name;
        std::string folder;
        mode_t mode;
    } cases[] = {{"installation folder writable by others", install, 0777},
                 {"installation folder writable by its group", install, 0775},
                 {"a folder on the way to the spooler", install + "Xtra/Prerequisite", 0757},
                 {"the spooler's own folder", spoolerFolder, 0777},
                 {"a folder above the installation", dir.path(), 0777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat before {};
        ASSERT_EQ(stat(c.folder.c_str(), &before), 0);
        ASSERT_EQ(chmod(c.folder.c_str(), c.mode), 0);
        // Removing a file that does not exist is no error, so this works in the first round too.
        // Without it, a record from an earlier round could be mistaken for a start in this one.
        fs::remove(record);
        Outcome out = RunBackend(JobArgs(), pdf, Uri());
        // The old mode returns before the next case, so each run meets a single opened folder. The
        // mask drops the file type bits of st_mode, which are not permissions.
        chmod(c.folder.c_str(), before.st_mode & 07777);
        EXPECT_EQ(out.code, 4) << out.errors;  // stop the queue; the job waits
        EXPECT_NE(out.errors.find("ERROR: ZeltoSpooler is not run: "), std::string::npos) << out.errors;
        EXPECT_NE(out.errors.find("writable by group or others"), std::string::npos) << out.errors;
        EXPECT_FALSE(fs::exists(record)) << "the spooler is not started";
    }
    // Put right, the same job goes through.
    Outcome out = RunBackend(JobArgs(), pdf, Uri());
    EXPECT_EQ(out.code, 0) << out.errors;
    EXPECT_TRUE(fs::exists(record));
}

TEST_F(Backend, AWrongSetUpStopsTheQueueAndDiscoveryOffersNothing) {
    Outcome out = RunBackend(JobArgs(), pdf, {"DEVICE_URI=zelto:relative/folder"});
    EXPECT_EQ(out.code, 4);  // stop the queue: every job would fail the same way
    EXPECT_NE(out.errors.find("ERROR: The device URI must name the installation folder"), std::string::npos);

    // An installation folder that is missing or lacks the spooler: the job is kept for
    // when the suite is in place, not aborted.
    WriteAll(sampleOut, "%PDF- earlier job");
    // The folder tree stays and just the program goes; further down the whole installation is
    // removed. Both must end with code 4, which keeps the job.
    fs::remove(spoolerFolder + "ZeltoSpooler");
    out = RunBackend(JobArgs(), pdf, Uri());
    EXPECT_EQ(out.code, 4);
    EXPECT_NE(out.errors.find("ERROR: No ZeltoSpooler at " + spoolerFolder + "ZeltoSpooler"), std::string::npos)
        << out.errors;
    EXPECT_EQ(ReadAll(sampleOut), "%PDF- earlier job") << "the earlier job's document stays as it was";

    fs::remove_all(install);
    out = RunBackend(JobArgs(), pdf, Uri());
    EXPECT_EQ(out.code, 4);
    EXPECT_NE(out.errors.find("ERROR: No ZeltoSpooler at"), std::string::npos) << out.errors;
    // The backend must not create the missing installation folder while it tries to store the
    // document.
    EXPECT_FALSE(fs::exists(install));

    // A call without arguments is how CUPS asks a backend for its devices. It must succeed without
    // a message even though no DEVICE_URI is set.
    out = RunBackend({}, "/dev/null", {});
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.errors, "");
    // Two arguments are neither the discovery call nor a job, which has five or six, so this is a
    // plain failure and not a stopped queue.
    out = RunBackend({"1", "2"}, "/dev/null", {});
    EXPECT_EQ(out.code, 1);
}

}  // namespace
