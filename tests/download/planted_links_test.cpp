// Another user who can write the download folder plants symbolic links at the names of the
// part files, and the record of their address so that the links look like an earlier run's
// parts. Whatever the transport, the download never writes through a link: the files they
// point to keep their content, and the log says why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "download_test_support.h"
#include "support/command_output.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

struct Case {
    const char* name;
    int type;
    std::vector<const char*> partSuffixes;
};

class PlantedLinksTest : public dltest::ServedFolderTest, public ::testing::WithParamInterface<Case> {
protected:
    testsupport::TempDir victim;
};

TEST_P(PlantedLinksTest, NoPartFileIsWrittenThroughALink) {
    const Case c = GetParam();
    dltest::WriteRandomFile(root / "pkg.bin", 2 * dltest::MiB + 17, 3);
    const std::string digest = dltest::Md5sum(root / "pkg.bin");
    const std::string destination = out / "pkg.exe";
    // The record an interrupted run of this address leaves, so that the parts are resumed.
    testsupport::WriteFile(destination + ".address", service.Url("/" + digest + "/pkg.bin"), 0600);
    std::vector<std::string> targets;
    for (const char* suffix : c.partSuffixes) {
        targets.push_back(victim / (std::string("file") + suffix));
        testsupport::WriteFile(targets.back(), "#!/bin/sh\necho victim\n", 0755);
        ASSERT_EQ(::symlink(targets.back().c_str(), (destination + suffix).c_str()), 0);
    }

    const auto run = testsupport::RunCommand(std::string(DOWNLOAD_TOOL) + " --quiet --type " + std::to_string(c.type) +
                                             " '" + service.Url("/dl/pkg.bin") + "' '" + destination + "' 2>&1");

    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(testsupport::ReadFile(targets[i]), "#!/bin/sh\necho victim\n")
            << destination + c.partSuffixes[i] << " was written through";
    }
    EXPECT_NE(run.output.find("refused to write " + destination + c.partSuffixes[0] + ": it is a symbolic link"),
              std::string::npos)
        << run.output;
    // A retry may take the links away (removing a link leaves its target alone) and download
    // afresh; then the package is the served file.
    if (run.exitCode == 0) {
        EXPECT_EQ(dltest::Md5sum(destination), digest);
    }
}

INSTANTIATE_TEST_SUITE_P(Downloaders, PlantedLinksTest,
                         ::testing::Values(Case{"SingleStream", 1, {".part"}}, Case{"Moniker", 2, {".moniker"}},
                                           Case{"Segmented", 3, {"_0", "_1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
