/*
 * Copies installer settings into a tracker initialisation record: the app name appends
 * DlAppNameSuffix to AppName, while the download-app id is AppName alone.
 */
#include "app/analytics_settings.h"

morvik::usage::TrackerInitRecord TrackerInitRecordOf(const InstallerConfig& config) {
    morvik::usage::TrackerInitRecord init;
    init.appName = config.AppName + config.DlAppNameSuffix;
    init.appVersion = config.AppVersion;
    init.appStore = config.ExeFileName;
    init.downloadAppId = config.AppName;
    init.downloadAppVersion = config.DlAppVersion;
    init.edition = 0;
    init.collectionUrl = config.AnalyticsUrl;
    return init;
}
