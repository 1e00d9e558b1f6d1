/*
 * Finds the primary screen's pixel size by listing the output folders of a DRM sysfs tree and
 * sorting their names. It takes the preferred mode of the first output whose status reads
 * connected and whose first mode line parses to a positive size, and returns 0 x 0 when none does.
 */
#include "platform/screen.h"

#include <dirent.h>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/file_system.h"
#include "platform/text.h"

namespace platform {

ScreenSize PrimaryScreenSize() { return PrimaryScreenSizeFrom("/sys/class/drm"); }

ScreenSize PrimaryScreenSizeFrom(const std::string& drmRoot) {
    std::vector<std::string> outputs;
    if (DIR* dir = opendir(drmRoot.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Outputs are named after their card: "card0-HDMI-A-1"; the cards themselves
            // ("card0") have no modes.
            if (name.rfind("card", 0) == 0 && name.find('-') != std::string::npos) outputs.push_back(name);
        }
        closedir(dir);
    }
    // The order of readdir is unspecified; sorting by name makes the choice repeatable, though
    // card0-HDMI-A-10 sorts before card0-HDMI-A-2.
    std::sort(outputs.begin(), outputs.end());
    for (const std::string& output : outputs) {
        const std::string folder = JoinPath(drmRoot, output);
        const auto status = ReadWholeFile(JoinPath(folder, "status"));
        if (!status || Trim(*status) != "connected") continue;
        const auto modes = ReadWholeFile(JoinPath(folder, "modes"));
        if (!modes) continue;
        // The first line is the preferred mode, e.g. "1920x1080".
        const std::string first(Trim(modes->substr(0, modes->find('\n'))));
        int width = 0, height = 0;
        char tail = 0;
        // A trailing character, such as the i of "1920x1080i", is accepted. An output whose first
        // mode line is empty or not WxH is skipped.
        if (std::sscanf(first.c_str(), "%dx%d%c", &width, &height, &tail) >= 2 && width > 0 && height > 0) {
            return {width, height};
        }
    }
    return {};
}

}  // namespace platform
