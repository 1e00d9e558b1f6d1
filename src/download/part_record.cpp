/*
 * Records, in a file named by the destination plus ".address", the real address the part files
 * were written for. Resuming is allowed only when that text matches exactly and the address
 * carries an MD5 digest; recording an address without one removes the record instead.
 */
#include "download/part_record.h"

#include "download/md5.h"
#include "platform/file_system.h"

namespace download_detail {
namespace {

bool CarriesDigest(const std::string& realUrl) { return Utils::IsMd5Digest(Utils::GetMd5FromUrl(realUrl)); }

}  // namespace

std::string PartRecordPath(const std::string& destinationPath) { return destinationPath + ".address"; }

bool HasPartRecord(const std::string& destinationPath) { return platform::PathExists(PartRecordPath(destinationPath)); }

bool PartFilesBelongTo(const std::string& destinationPath, const std::string& realUrl) {
    if (!CarriesDigest(realUrl)) return false;
    const auto recorded = platform::ReadWholeFile(PartRecordPath(destinationPath));
    // When no record can be read, the part files count as foreign.
    return recorded && *recorded == realUrl;
}

void RecordPartAddress(const std::string& destinationPath, const std::string& realUrl) {
    if (CarriesDigest(realUrl)) {
        platform::WriteFileAtomically(PartRecordPath(destinationPath), realUrl, 0600);
    } else {
        ForgetPartAddress(destinationPath);
    }
}

void ForgetPartAddress(const std::string& destinationPath) { platform::RemoveFile(PartRecordPath(destinationPath)); }

}  // namespace download_detail
