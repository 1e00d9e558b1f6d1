#pragma once
#include "analytics/usage_tracker.h"
#include "app/installer_config.h"

// The tracker's initialisation record from the settings: the app and download-app names and
// versions, the installer's file name as app store, and the "AnalyticsUrl" setting as the
// collection address (empty: the default service).
morvik::usage::TrackerInitRecord TrackerInitRecordOf(const InstallerConfig& config);
