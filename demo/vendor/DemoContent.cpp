/*
 * Builds the demo vendor's content in memory: a fixed list of tools, a catalogue reply listing
 * them, one zip archive per tool and two extra downloads. BuildDemoSite walks DemoTools once. For
 * each tool it records the version, packs the tool's program (a shell script, or a marker for a
 * real Windows program) with a padding file, and files the archive under the tool's base path and
 * archive name. CatalogueEnvelope uses the same naming helpers, so the URLs it lists match the
 * paths the site serves.
 */
#include "vendor/DemoContent.h"

#include <stdexcept>

#include "vendor/DemoScripts.h"
#include "vendor/WindowsPrograms.h"
#include "vendor/ZipBuilder.h"

namespace vendor {

namespace {

constexpr const char* kApplicationKey = "fenwix";

std::string JsonEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u00";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out(1, '"');
  out += JsonEscape(text);
  out += '"';
  return out;
}

std::string WithoutDots(const std::string& version) {
  std::string out;
  for (char c : version)
    if (c != '.') out += c;
  return out;
}

// Deterministic, incompressible filler, so archives are as large as planned.
std::string PaddingBytes(size_t size, uint64_t seed) {
  // Each round shifts and XORs the state, then writes its 8 bytes lowest first; the last round
  // writes only what is left, 2 bytes for size 10. The same seed and size always give the same
  // bytes.
  std::string out(size, '\0');
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (size_t b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<char>(state >> (8 * b));
  }
  return out;
}

// Copies of a Resource share one body instead of duplicating large archives.
std::shared_ptr<const std::string> Shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

const std::vector<DemoTool>& DemoTools() {
  // Built on the first call and reused, so every caller sees the same tools in the same order, and
  // the catalogue ids follow that order.
  static const std::vector<DemoTool> tools = {
      {"Tessaline", "tessaline", "3.2.0.18", "shop",
       "店铺管家：商品上架、订单处理与库存同步的一站式工具，多店铺统一管理，适合中小商家日常运营。",
       3400 * 1024},
      {"图片批量处理", "imagebatch", "2.5.1.7", "photo",
       "批量裁剪、添加水印、压缩商品主图与详情图，内置多种平台尺寸模板，一次处理上千张图片。", 2300 * 1024},
      {"订单打印助手", "orderprint", "1.8.0.3", "notes",
       "快递单与发货单批量打印，自动匹配快递模板，支持多店铺合并打单和打印记录查询。", 1700 * 1024},
      {"客服快捷回复", "quickreply", "1.2.4.0", "mail",
       "常用话术分组管理，一键插入回复内容，支持关键词自动提示与团队共享话术库。", 420 * 1024},
      {"发货提醒", "shipnotice", "1.0.3.2", "shield",
       "订单超时未发货时提醒，按店铺和快递公司分组显示待发货订单。这是一个真正的Windows程序，在Wine下运行。",
       300 * 1024, true},
      {"商品采集器", "collector", "4.0.2.11", "cloud",
       "从多个平台采集商品标题、价格、规格与图片，导出为表格或一键发布到自己的店铺。", 2800 * 1024},
      {"数据罗盘", "datacompass", "2.1.0.6", "chart",
       "店铺流量、转化率与销售额的每日报表，用图表直观展示经营趋势，帮助及时调整运营策略。", 1200 * 1024},
      {"标题优化大师", "titlemaster", "1.0.9.2", "code",
       "根据热搜词为商品标题打分并给出优化建议，提升商品在平台搜索中的排名和曝光。", 650 * 1024},
      {"库存预警", "stockalert", "1.3.2.5", "clock",
       "库存低于设定数量时自动提醒，支持多仓库、多规格商品，避免断货影响销量。", 300 * 1024},
  };
  return tools;
}

std::string ProgramFileOf(const DemoTool& tool) {
  // Only a tool with exactly that name gets the special program file name.
  return tool.name == "Tessaline" ? "Tessaline商家版.exe" : tool.name + ".exe";
}

std::string IconFileOf(const DemoTool& tool) { return tool.icon + ".png"; }

std::string ArchiveNameOf(const DemoTool& tool) { return WithoutDots(tool.version) + ".zip"; }

std::string BasePathOf(const DemoTool& tool) { return "/soft/" + tool.key + "/"; }

std::string CatalogueEnvelope(uint16_t httpPort) {
  const std::string host = "http://127.0.0.1:" + std::to_string(httpPort);
  // The program reads the fields by position: 1 name, 2 key, 6 base URL,
  // 7 icon, 8 description; the others are the service's own.
  std::string items = "[";
  int id = 1;
  for (const DemoTool& tool : DemoTools()) {
    if (id > 1) items += ",";
    items += "{\"softId\":" + std::to_string(id++);
    items += ",\"softName\":" + JsonString(tool.name);
    items += ",\"softKey\":" + JsonString(tool.key);
    items += ",\"softVersion\":" + JsonString(tool.version);
    items += ",\"softSize\":" + std::to_string(tool.paddingBytes);
    items += ",\"updateTime\":\"2024-05-20\"";
    items += ",\"baseUrl\":" + JsonString(host + BasePathOf(tool));
    items += ",\"iconFile\":" + JsonString(IconFileOf(tool));
    items += ",\"description\":" + JsonString(tool.description) + "}";
  }
  items += "]";
  // The item array is built as JSON text and then quoted again as a string, so msg holds it
  // escaped, each inner quote written as \".
  return "{\"isSuccess\":true,\"msg\":" + JsonString(items) + "}";
}

DemoSite BuildDemoSite(uint16_t httpPort, const std::string& programVersion) {
  DemoSite site;
  site.apiFiles["/api/BrindleCart/GetVelmorSoft"] = {
      "application/json; charset=utf-8", Shared(CatalogueEnvelope(httpPort)), {}};
  // The application's own key answers the given program version, next to the tools' versions.
  site.versions[kApplicationKey] = programVersion;

  // Each tool takes the next seed, so no two padding files, and hence no two archives or their
  // ETags, are alike.
  uint64_t seed = 1;
  for (const DemoTool& tool : DemoTools()) {
    site.versions[tool.key] = tool.version;
    // Mode 0755 makes the program executable once unpacked; the padding file gets 0644.
    std::vector<ZipEntry> entries = {
        {ProgramFileOf(tool), tool.windowsProgram ? WindowsStartMarker() : ToolScript(tool), 0755},
        {"resources.pak", PaddingBytes(tool.paddingBytes, seed++), 0644},
    };
    site.downloadFiles[BasePathOf(tool) + ArchiveNameOf(tool)] = {
        "application/zip", Shared(BuildZip(entries)), {tool.key, tool.name}};
  }
  // The installer and updater are served as single files, not archives, with their own labels.
  site.downloadFiles["/down/dotnet.exe"] = {
      "application/octet-stream", Shared(RuntimeInstallerScript()), {"dotnet.exe", "dotnet"}};
  site.downloadFiles["/fenwix/AutoUpdate.exe"] = {
      "application/octet-stream", Shared(UpdaterScript()), {"AutoUpdate.exe", "AutoUpdate"}};
  return site;
}

}  // namespace vendor
