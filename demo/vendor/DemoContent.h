#pragma once
// What the demo vendor offers: the tools of its catalogue, their archives, the
// runtime installer and the updater, all made in memory at start.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vendor {

struct DemoTool {
  std::string name;             // shown in the panel; names the archive's program
  std::string key;              // key at the version service
  std::string version;          // four numbers
  std::string icon;             // one of the program's pictures in Res/icon (without extension)
  std::string description;      // Chinese text without backslashes, quotes or "null"
  size_t paddingBytes;          // size of the data file that makes the download visible
  bool windowsProgram = false;  // the archive holds a real Windows program (run under Wine)
};

// The demo catalogue, in the order the panels show it.
const std::vector<DemoTool>& DemoTools();

// The program file the archive of a tool holds: "<name>.exe", except for the
// tool named "Tessaline", whose program is "Tessaline商家版.exe".
std::string ProgramFileOf(const DemoTool& tool);
// "<icon>.png": the icon file the catalogue names; the program shows the JPEG
// picture of that name from its Res/icon folder.
std::string IconFileOf(const DemoTool& tool);
// Archive name appended to the base URL: the version without dots + ".zip".
std::string ArchiveNameOf(const DemoTool& tool);
// Path of a tool's base URL on the download port: "/soft/<key>/".
std::string BasePathOf(const DemoTool& tool);

// One file the service can answer with.
struct Resource {
  std::string contentType;
  std::shared_ptr<const std::string> body;
  std::vector<std::string> labels;  // names that --fail-archive and --cut-archive accept
};

struct DemoSite {
  std::map<std::string, Resource> apiFiles;       // HTTPS port: path -> reply
  std::map<std::string, std::string> versions;    // key -> version text (unquoted)
  std::map<std::string, Resource> downloadFiles;  // HTTP port: path -> file
};

// Builds everything the service answers with. The catalogue's base URLs point
// at http://127.0.0.1:<httpPort>/; the key "fenwix" answers programVersion.
// Throws std::runtime_error when an archive cannot be built.
DemoSite BuildDemoSite(uint16_t httpPort, const std::string& programVersion);

// The catalogue reply: the service's envelope {"isSuccess":true,"msg":"[...]"}
// whose msg holds the item array as escaped JSON text.
std::string CatalogueEnvelope(uint16_t httpPort);

}  // namespace vendor
