#pragma once
#include <string>

// The process-wide settings record: built-in defaults, then the INI file beside the
// executable, then the command line. Written only on the main thread before the installer
// window exists; read without locking from any thread afterwards.
class InstallerConfig {
public:
    static constexpr const char* kIniFileName = "MorvikInstallerConfig.ini";
    static constexpr const char* kSection = "Install";
    static constexpr const char* kDefaultDownloadUrl = "https://download.morvik.example/software/247";
    static constexpr const char* kRoutePlaceholder = "${ROUTE}";

    // Defaults, then the INI file beside the running executable.
    InstallerConfig();
    // Defaults, then the INI file beside the given executable path (for tests).
    explicit InstallerConfig(const std::string& modulePath);

    // Fills ExeFileName from the module path and reads the INI file beside it, if any.
    void LoadInstallerConfig(const std::string& modulePath);
    // Stores the address with its route placeholder resolved.
    void SetDownloadUrl(const std::string& url);
    std::string GetAbGroup() const { return AbGroup; }

    std::string AppName = "Zentravo";
    std::string AppVersion = "1.7.9";
    std::string ExeFileName = "NULL";
    std::string DlAppNameSuffix = ".downloader";
    std::string DlAppVersion;
    std::string InstCmd;
    std::string DownloadUrl;
    int DownloadType = 1;
    bool IsCheckNet = false;
    bool IsEnableAppAnalytics = true;
    double DownloadScale = 0.7;
    bool CurlReady = true;
    std::string AbGroup = "IN";
    // The usage collection address; empty means the built-in default service.
    std::string AnalyticsUrl;
    // Unattended installation (command line only): no window; the folder as the custom page
    // would take it (empty: the default folder); the custom page's two choices.
    bool Silent = false;
    std::string InstallDir;
    bool DesktopShortcut = true;
    bool QuickLaunch = true;

    // The Windows-era setting holds the INI values in buffers of this many characters.
    static constexpr size_t kValueBufferChars = 260;

private:
    void SetDefaults();
};

// "${ROUTE}" in the text becomes "download_silent_xp" when the OS name contains "XP",
// "download_silent" otherwise; every occurrence is replaced.
std::string ResolveRoute(const std::string& text);
std::string ResolveRoute(const std::string& text, const std::string& osName);

// The standard string-to-double rule as the INI loader applies it: leading white space
// skipped, longest numeric prefix taken, no number gives 0.0. A value out of the range of
// a double (or not finite) leaves `current` unchanged.
double ParseScaleOrKeep(const std::string& text, double current);

// The one settings record of the process, loaded during static initialisation.
InstallerConfig& Config();
