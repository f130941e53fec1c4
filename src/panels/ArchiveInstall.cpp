/*
 * Installs a tool's archive through a numbered staging folder beside the tool folder. Staging
 * folders left unclaimed are deleted first, and a new one is claimed. The archive is unpacked into
 * it and moved over the tool folder. The staging folder is then deleted on success and on failure
 * alike.
 */
#include "panels/ArchiveInstall.h"

#include <string>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/StagingFolder.h"
#include "platform/formats/Zip.h"

namespace {

const char kStagingSuffix[] = ".staging-";

}  // namespace

void InstallArchive(const AnsiString& archive, const AnsiString& root, const AnsiString& name,
                    const std::function<void()>& pump) {
  const AnsiString toolFolder = root + "\\" + name;
  const AnsiString base = root + "\\." + name;
  for (const AnsiString& stale : platform::NumberedFoldersBeside(base, kStagingSuffix))
    platform::DeleteUnclaimedFolder(stale);
  // A name no other install uses (a nested one may run inside this one's pumping).
  static unsigned counter = 0;
  platform::FolderClaim claim;
  AnsiString staging = base + kStagingSuffix + std::to_string(++counter);
  // CreateNew fails when the name is taken or the folder cannot be made. If nothing is there, the
  // cause is something else and is raised; otherwise the next number is tried.
  while (!claim.CreateNew(staging)) {
    if (!platform::DirectoryExists(staging) && !platform::FileExists(staging))
      throw EFileError("Cannot create folder " + staging);
    staging = base + kStagingSuffix + std::to_string(++counter);
  }
  try {
    platform::ExtractZipFile(platform::AnsiToUtf16(archive), platform::AnsiToUtf16(staging), pump);
    platform::MoveFolderOver(staging, toolFolder, pump);
  } catch (...) {
    platform::DeleteFolderTree(staging);
    throw;
  }
  // What is left are the files the archive replaced.
  platform::DeleteFolderTree(staging);
}
