#pragma once

#include "support/temp_dir.h"

namespace testsupport {

// No proxy variable in either spelling and no desktop session: each test sets exactly what it
// is about.
class NoProxySettings {
public:
    NoProxySettings()
        : cleared_{
              {"http_proxy", std::nullopt},     {"HTTP_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
              {"HTTPS_PROXY", std::nullopt},    {"all_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},
              {"no_proxy", std::nullopt},       {"NO_PROXY", std::nullopt},   {"XDG_CURRENT_DESKTOP", std::nullopt},
              {"DESKTOP_SESSION", std::nullopt}} {}

private:
    ScopedEnv cleared_;
};

}  // namespace testsupport
