/*
 * Tests the self-unpacking launcher by running packed probe programs in a child process with a
 * controlled environment and collecting both output streams and the exit status. For each test,
 * LauncherTest copies a packed probe into a temporary folder and points XDG_CACHE_HOME and HOME
 * there, so each run unpacks into its own cache. The cases check single unpacking with owner-only
 * modes, replacement of a changed copy, concurrent runs, and refusal of a bad cache folder, a
 * damaged file or missing libraries. Two standalone tests check how loader reports are classified.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/library_check.h"
#include "launcher/payload.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads until end of file or a read error, so a stream that closes at once gives empty text.
std::string Slurp(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs `program` with `arguments` and the given environment; both streams collected.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    // One pipe per stream; if either cannot be made, the default Outcome with code -1 comes back
    // without a fork.
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // execve needs arrays that end in nullptr, with the program path as the first argument.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The child gets only the caller's list and inherits no other variables.
        std::vector<char*> envp;
        for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(126);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends, so each Slurp ends once the child's copies close.
    Outcome outcome;
    outcome.out = Slurp(out[0]);
    outcome.err = Slurp(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which no test expects.
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Path of a packed probe in the folder named at build time by ZENTRAVO_PACKED_PROBES.
std::string Packed(const std::string& probe) { return std::string(ZENTRAVO_PACKED_PROBES) + "/" + probe; }

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy carries the same name that Unpacked looks for in the cache.
        file_ = dir_ / "zentravo-setup";
        fs::copy_file(Packed("launcher_probe"), file_);
        cache_ = dir_ / "cache";
    }
    // Only these two variables reach the launcher; the cache folder under dir_ does not exist
    // until a run creates it.
    std::vector<std::string> Environment() const { return {"XDG_CACHE_HOME=" + cache_, "HOME=" + dir_.path()}; }
    Outcome Start(const std::vector<std::string>& arguments = {}) {
        return RunProgram(file_, arguments, Environment());
    }
    // The one unpacked copy of the probe in the cache folder.
    std::string Unpacked() const {
        // Dot-named entries are skipped and the first other entry is taken; the result is empty
        // when there is none.
        for (const auto& entry : fs::directory_iterator(cache_ + "/zentravo")) {
            if (entry.path().filename().string()[0] != '.') return entry.path().string() + "/zentravo-setup";
        }
        return {};
    }

    testsupport::TempDir dir_;
    std::string file_;
    std::string cache_;
};

TEST_F(LauncherTest, UnpacksOnceIntoAPrivateFolderAndRunsTheProgramWithItsArguments) {
    const Outcome first = Start({"-silent=true", "-installdir=/a folder/with \"quotes\""});
    // 7 is the status the probe exits with after it has printed its arguments; err is shown when
    // it differs.
    EXPECT_EQ(first.code, 7) << first.err;
    // Arguments with blanks and quotes arrive unchanged, one per line, and setup-file names the
    // packed copy that was started.
    EXPECT_EQ(first.out, "arg=-silent=true\narg=-installdir=/a folder/with \"quotes\"\nsetup-file=" + file_ + "\n");
    EXPECT_EQ(first.err, "");

    const std::string program = Unpacked();
    struct stat folder {
    }, unpacked{};
    ASSERT_EQ(::stat((cache_ + "/zentravo").c_str(), &folder), 0);
    // The cache's zentravo folder and the folder inside it are owner-only, and the program is read
    // and execute for its owner only (0500).
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(fs::path(program).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(program.c_str(), &unpacked), 0);
    EXPECT_EQ(unpacked.st_mode & 07777, 0500u);

    // The second run uses the same copy: not unpacked again.
    const Outcome second = Start({"again"});
    EXPECT_EQ(second.code, 7);
    EXPECT_EQ(second.out, "arg=again\nsetup-file=" + file_ + "\n");
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    // The same inode and the same nanosecond modification time show that the file was neither
    // replaced nor rewritten.
    EXPECT_EQ(after.st_ino, unpacked.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, unpacked.st_mtim.tv_nsec);
}

TEST_F(LauncherTest, AChangedCopyIsReplacedBeforeItRuns) {
    ASSERT_EQ(Start().code, 7);
    const std::string program = Unpacked();
    struct stat original {};
    ASSERT_EQ(::stat(program.c_str(), &original), 0);
    // Made writable and given a tail of another program: no longer what the file carries.
    ::chmod(program.c_str(), 0700);
    std::ofstream(program, std::ios::app) << "tampered";

    const Outcome run = Start();
    EXPECT_EQ(run.code, 7) << run.err;
    struct stat replaced {};
    ASSERT_EQ(::stat(Unpacked().c_str(), &replaced), 0);
    // The new copy has the original size and mode but a new inode, so a fresh file took the place
    // of the appended one.
    EXPECT_EQ(replaced.st_size, original.st_size);
    EXPECT_EQ(replaced.st_mode & 07777, 0500u);
    EXPECT_NE(replaced.st_ino, original.st_ino);
}

TEST_F(LauncherTest, ManyRunsAtOnceAllStartFromOneCompleteCopy) {
    std::vector<pid_t> children;
    // Six children race to unpack into the same empty cache, and each exits 0 only if its output
    // starts with its own argument.
    for (int k = 0; k < 6; ++k) {
        const pid_t child = ::fork();
        if (child == 0) {
            const Outcome run = Start({std::to_string(k)});
            ::_exit(run.code == 7 && run.out.find("arg=" + std::to_string(k)) == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(cache_ + "/zentravo")) left.push_back(entry.path().filename());
    // directory_iterator also lists dot-named entries, so exactly one entry means nothing else is
    // left.
    EXPECT_EQ(left.size(), 1u) << "no temporary folder is left behind";
}

TEST_F(LauncherTest, OtherVersionsInTheCacheAreRemoved) {
    // A folder in the cache that is not this probe's own; the run must delete it and keep its own
    // copy.
    const std::string older = cache_ + "/zentravo/0123456789abcdef0123456789abcdef";
    fs::create_directories(older);
    std::ofstream(older + "/zentravo-setup") << "an older installer";
    ASSERT_EQ(Start().code, 7);
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(Unpacked()));
}

TEST_F(LauncherTest, RefusesACacheFolderThatIsNotTheUsersOwn) {
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> arrange;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"writable by others", [](const std::string& f) { fs::create_directories(f), ::chmod(f.c_str(), 0777); },
         "can be written by other users"},
        {"a link",
         [this](const std::string& f) {
             fs::create_directories(dir_ / "elsewhere"), fs::create_symlink(dir_ / "elsewhere", f);
         },
         "is not a folder"},
        {"a file", [](const std::string& f) { std::ofstream(f) << "x"; }, "is not a folder"},
    };
    // Each case starts from a fresh cache folder and an absent link target, so one case's
    // leftovers cannot decide the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache_);
        fs::remove_all(dir_ / "elsewhere");
        fs::create_directories(cache_);
        c.arrange(cache_ + "/zentravo");
        const Outcome run = Start();
        // Every refusal of the cache folder expects 22, and out must stay empty.
        EXPECT_EQ(run.code, 22);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "the program must not run";
    }
    // The cache folder itself open to everyone: the installer's folder in it could be swapped.
    fs::remove_all(cache_);
    fs::create_directories(cache_);
    ::chmod(cache_.c_str(), 0777);
    const Outcome open = Start();
    EXPECT_EQ(open.code, 22);
    EXPECT_NE(open.err.find(cache_ + " can be written by other users"), std::string::npos) << open.err;
    ::chmod(cache_.c_str(), 01777);  // as /tmp: entries of others cannot be renamed
    // With the sticky bit set, the world-writable cache folder is accepted and the probe runs.
    EXPECT_EQ(Start().code, 7);
    // Changing the owner needs root, so this case runs only as root.
    if (::geteuid() == 0) {
        fs::remove_all(cache_);
        fs::create_directories(cache_ + "/zentravo");
        ASSERT_EQ(::chown((cache_ + "/zentravo").c_str(), 65534, 65534), 0);
        const Outcome run = Start();
        EXPECT_EQ(run.code, 22);
        EXPECT_NE(run.err.find("belongs to another user"), std::string::npos) << run.err;
    }
}

TEST_F(LauncherTest, WithoutAnyCacheFolderSaysSoInOneLine) {
    // An empty environment leaves neither variable set, so there is nowhere to unpack and the run
    // ends with 22 and one exact line.
    const Outcome run = RunProgram(file_, {}, {});
    EXPECT_EQ(run.code, 22);
    EXPECT_EQ(run.err,
              "zentravo-setup: no cache folder of your own to unpack into (neither XDG_CACHE_HOME nor HOME names a "
              "folder); set XDG_CACHE_HOME to a folder you can write\n");
}

TEST_F(LauncherTest, ADamagedFileIsRefusedAndLeavesNothingBehind) {
    // One byte in the middle of the compressed program changed: the decoder's check fails.
    {
        std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(0, std::ios::end);
        // size covers the whole file; the assert below shows the payload ends before it, so the
        // changed byte lies inside the packed data.
        const auto size = static_cast<std::streamoff>(f.tellg());
        int fd = ::open(file_.c_str(), O_RDONLY);
        launcher::Payload payload;
        ASSERT_TRUE(launcher::ReadPayload(fd, payload));
        ::close(fd);
        ASSERT_LT(static_cast<std::streamoff>(payload.offset + payload.packedSize), size);
        // The middle of the packed bytes, at an offset taken from the payload as ReadPayload finds
        // it.
        f.seekp(static_cast<std::streamoff>(payload.offset + payload.packedSize / 2));
        f.put('\x5a');
    }
    const Outcome run = Start();
    EXPECT_EQ(run.code, 23);
    EXPECT_NE(run.err.find("could not be unpacked"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Any entry left in the zentravo folder after the failed unpack fails the test.
    for (const auto& entry : fs::directory_iterator(cache_ + "/zentravo")) ADD_FAILURE() << "left " << entry.path();

    // Cut short (a download that stopped early): the trailer is gone.
    fs::resize_file(file_, fs::file_size(file_) / 2);
    const Outcome cut = Start();
    EXPECT_EQ(cut.code, 23);
    // Status 23 again, but with a fixed one-line message, not the decoding failure's text.
    EXPECT_EQ(cut.err, "zentravo-setup: this file is damaged or incomplete; download it again\n");
}

TEST_F(LauncherTest, MissingLibrariesAreNamedAndNothingRuns) {
    struct Case {
        const char* probe;
        const char* said;
    };
    const Case cases[] = {
        {"launcher_probe_needs_gtk_3_zentravo_absent",
         "GTK 3 is not installed (missing libgtk-3-zentravo-absent.so.0); install the package "},
        {"launcher_probe_needs_zentravo_absent", "libraries are missing on this computer: libzentravo-absent.so.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        fs::remove(file_);
        fs::copy_file(Packed(c.probe), file_);
        for (int attempt = 0; attempt < 2; ++attempt) {  // also once the copy is unpacked
            const Outcome run = Start();
            EXPECT_EQ(run.code, 20);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            // Status 20 with nothing run, and the whole report fits on one line.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
}

TEST_F(LauncherTest, PrintsTheNoticesItCarries) {
    const Outcome run = Start({"--notices"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "the notices of launcher_probe\n");
    EXPECT_FALSE(fs::exists(cache_ + "/zentravo")) << "nothing is unpacked for the notices";
}

// ClassifyLoaderReport receives loader output in two shapes: per-library lines with status 0, or a
// single loader error line with a nonzero status.
TEST(LoaderReport, IsClassified) {
    using Kind = launcher::LibraryVerdict::Kind;
    struct Case {
        const char* report;
        int status;
        Kind kind;
        std::vector<std::string> missing;
    };
    // Both "not found" lines and a "cannot open shared object" error yield MissingLibraries, with
    // the names in report order, while a GLIBC version error yields GlibcTooOld.
    const Case cases[] = {
        {"\tlinux-vdso.so.1 (0x00007ffd)\n\tlibgtk-3.so.0 => /lib/x86_64-linux-gnu/libgtk-3.so.0 (0x00007f)\n",
         0,
         Kind::Ready,
         {}},
        {"\tlibgtk-3.so.0 => not found\n\tlibgdk-3.so.0 => not found\n\tlibc.so.6 => /lib/libc.so.6 (0x1)\n",
         0,
         Kind::MissingLibraries,
         {"libgtk-3.so.0", "libgdk-3.so.0"}},
        {"/x/zentravo-setup: /lib64/libc.so.6: version `GLIBC_2.34' not found (required by /x/zentravo-setup)\n",
         1,
         Kind::GlibcTooOld,
         {}},
        {"/x/zentravo-setup: error while loading shared libraries: libgtk-3.so.0: cannot open shared object file: No "
         "such file or directory\n",
         127,
         Kind::MissingLibraries,
         {"libgtk-3.so.0"}},
        {"\tnot a dynamic executable\n", 1, Kind::Unknown, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const launcher::LibraryVerdict verdict = launcher::ClassifyLoaderReport(c.report, c.status);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.missing, c.missing);
    }
    // The GTK stack check takes library file names: the pango cairo library counts, the curl one
    // does not.
    EXPECT_TRUE(launcher::IsGtkStackLibrary("libpangocairo-1.0.so.0"));
    EXPECT_FALSE(launcher::IsGtkStackLibrary("libcurl.so.4"));
}

}  // namespace
