#pragma once
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace testsupport {

// Sets or clears several environment variables for the life of the object.
class ScopedEnvSet {
public:
    using Values = std::vector<std::pair<const char*, std::optional<std::string>>>;
    explicit ScopedEnvSet(const Values& values) {
        for (const auto& [name, value] : values) entries_.push_back(std::make_unique<ScopedEnv>(name, value));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> entries_;
};

// No proxy variable in either spelling and no desktop session: each test sets exactly what it
// is about.
class NoProxySettings {
public:
    NoProxySettings()
        : cleared_(ScopedEnvSet::Values{{"http_proxy", std::nullopt},
                                        {"HTTP_PROXY", std::nullopt},
                                        {"https_proxy", std::nullopt},
                                        {"HTTPS_PROXY", std::nullopt},
                                        {"all_proxy", std::nullopt},
                                        {"ALL_PROXY", std::nullopt},
                                        {"no_proxy", std::nullopt},
                                        {"NO_PROXY", std::nullopt},
                                        {"XDG_CURRENT_DESKTOP", std::nullopt},
                                        {"DESKTOP_SESSION", std::nullopt}}) {}

private:
    ScopedEnvSet cleared_;
};

}  // namespace testsupport
