#pragma once
#include <string>

// Which address the part files beside a destination belong to. An interrupted run leaves
// its part files behind; the next run may resume them only when they hold bytes of the same
// file. A digest in the address names the file's content and is checked once the file is
// whole, so part files of the same digest-carrying address are safe to resume (stale data
// costs one retry from zero). Part files of any other address, or of an address without a
// digest, are not.
namespace download_detail {

// The file that records the address, beside the destination.
std::string PartRecordPath(const std::string& destinationPath);

// True when the record beside the destination exists.
bool HasPartRecord(const std::string& destinationPath);

// True when the part files beside the destination were written for this real address and
// the address carries a 32-character digest.
bool PartFilesBelongTo(const std::string& destinationPath, const std::string& realUrl);

// Records the address that the part files are now written for; an address without a digest
// leaves no record, so its part files are never resumed by another run.
void RecordPartAddress(const std::string& destinationPath, const std::string& realUrl);

void ForgetPartAddress(const std::string& destinationPath);

}  // namespace download_detail
