#pragma once
// The tags of the run log's error reports, and the names the service
// requests' clients give in their error texts. They keep the names of the
// units, handlers and components of the program's first design, since people
// and tools that read the logs search for them. Each is reported by one place
// only.
namespace logtag {

// Reading Config.ini at start and after the settings window (Settings::Load).
inline constexpr const char* ReadSettings = "commonReadFileName";
// The catalogue request (CatalogueRequest): the name its client's error
// texts carry, then the tags of its reply file and of its reply.
inline constexpr const char* CatalogueClient = "slhtpcl1";
inline constexpr const char* CatalogueReplyFile = "frmloginslhtpcl1DocBegin";
inline constexpr const char* CatalogueReply = "frmloginslhtpcl1RequestDone";
// The version check (VersionCheck): its client's name, its reply file, its
// reply.
inline constexpr const char* VersionCheckClient = "slhtpcl2";
inline constexpr const char* VersionCheckReplyFile = "frmloginslhtpcl2DocBegin";
inline constexpr const char* VersionCheckReply = "frmloginslhtpcl2RequestDone";
// Reading the catalogue text into items (ReadCatalogue).
inline constexpr const char* ReadCatalogue = "sysobj3Createobj";
// The prerequisite window: the updater download, the runtime installer's
// download and start, the process list (PrerequisiteWindow).
inline constexpr const char* UpdaterDownload = "unit1DownLoadAutoUpdate";
inline constexpr const char* RuntimeDownload = "unit1DownLoadDoNet1";
inline constexpr const char* RuntimeInstallerStart = "unit1DownLoadDoNet2";
inline constexpr const char* ProcessList = "unit1FindProcess";
// An item's action: the download, starting the tool, the unpacking
// (ItemDownload).
inline constexpr const char* ItemDownload = "unit2MlSkinButton1Click1";
inline constexpr const char* ItemStart = "unit2MlSkinButton1Click3";
inline constexpr const char* ItemUnpack = "unit2MlSkinButton1Click4";
// An item panel's version query (ItemPanel): its client's name, its reply
// file, its reply.
inline constexpr const char* ItemVersionClient = "slhtpcl1";
inline constexpr const char* ItemVersionReplyFile = "unit2slhtpcl1DocBegin";
inline constexpr const char* ItemVersionReply = "unit2slhtpcl1RequestDone";
// Writing the download folder into Config.ini (Settings::SaveDownloadRoot).
inline constexpr const char* WriteDownloadFolder = "unit4writefilename";

}  // namespace logtag
