// Prepares a working folder in which fenwix starts straight through to its
// list: Config.ini marked for today (so the catalogue comes from the cache),
// Config.txt holding a catalogue of COUNT items (20 when not given) in the service's envelope,
// scrambled the program's way, the pictures of res/Res, a Wine prefix whose
// registry has the runtime key, and a download folder that exists. Prints
// the program's own version, which the version service must answer.
//   bench-startup-folder FOLDER RES-FOLDER [COUNT]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/CatalogueCache.h"
#include "core/Deployment.h"
#include "core/WorkingFiles.h"
#include "platform/CodePage.h"
#include "update/VersionCheck.h"

namespace fs = std::filesystem;

namespace {

const char* const kIcons[] = {"chart", "clock", "cloud", "code",   "mail",
                              "music", "notes", "photo", "shield", "shop"};
const char* const kDescriptions[] = {
    "一款用于批量处理图片的小工具，支持格式转换、尺寸调整和水印添加。",
    "Synchronises project folders between workstations and the file server.",
    "快速查看和筛选运行日志，按日期、级别和关键字过滤，导出为表格。",
    "根据热搜词为商品标题打分并给出优化建议，提升商品在平台搜索中的排名和曝光。",
};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The service's reply: the item list is a JSON text inside the envelope.
std::string CatalogueEnvelope(int count) {
  std::string items = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 1);
    if (i) items += ",";
    items += "{\"softId\":" + n;
    items += ",\"softName\":" + JsonString("工具" + n);
    items += ",\"softKey\":" + JsonString("tool" + n);
    items += ",\"softVersion\":\"0.9." + n + "\"";
    items += ",\"softSize\":" + std::to_string(100000 * (i + 1));
    items += ",\"updateTime\":\"2024-05-20\"";
    items += ",\"baseUrl\":" + JsonString("http://127.0.0.1:9/soft/tool" + n + "/");
    items += ",\"iconFile\":" + JsonString(std::string(kIcons[i % 10]) + ".png");
    items += ",\"description\":" + JsonString(kDescriptions[i % 4]) + "}";
  }
  items += "]";
  return "{\"isSuccess\":true,\"msg\":" + JsonString(items) + "}";
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc == 4 ? std::atoi(argv[3]) : 20;
  if ((argc != 3 && argc != 4) || count <= 0) {
    std::fprintf(stderr, "usage: bench-startup-folder FOLDER RES-FOLDER [COUNT]\n");
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    fs::create_directories(folder / "downloads");
    fs::create_directories(folder / "wine");
    fs::remove_all(folder / "Res");
    fs::copy(argv[2], folder / "Res", fs::copy_options::recursive);
    WriteFile(folder / "Config.ini", "[Configs]\r\nFilePathName=" + (folder / "downloads").string() +
                                         "\r\nappname=fenwix\r\ntoday=" + TodayText() + "\r\n");
    // The cache holds the reply as the program keeps it: in the ANSI code page.
    WriteFile(folder / "Config.txt", ScrambleText(platform::Utf8ToAnsi(CatalogueEnvelope(count))) + "\r\n");
    WriteFile(
        folder / "wine" / "system.reg",
        "WINE REGISTRY Version 2\r\n\r\n[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Full] "
        "1700000000\r\n\"Release\"=dword:00080ff4\r\n");
    std::printf("%s\n", NormalisedVersion(deployment::CompiledVersion()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-startup-folder: %s\n", e.what());
    return 1;
  }
  return 0;
}
