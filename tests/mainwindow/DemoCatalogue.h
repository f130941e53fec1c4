#pragma once
// Ten catalogue records with our own icons, placed in a temp working folder
// for tests that build the list: names, keys, icons and descriptions as the
// catalogue would give them.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueReader.h"
#include "platform/CodePage.h"

namespace testsupport {

// The repository's res/Res folder.
inline std::filesystem::path RepoResFolder() {
  return std::filesystem::path(FENWIX_SOURCE_DIR) / "res" / "Res";
}

// Copies res/Res into the current directory's Res folder.
inline void CopyResHere() {
  std::filesystem::copy(RepoResFolder(), "Res", std::filesystem::copy_options::recursive);
}

// Fills the catalogue's items with the first n demo records; returns them in
// order.
inline std::vector<CatalogueItem*> FillDemoCatalogue(Catalogue& catalogue, size_t n) {
  struct Item {
    const char *name, *key, *icon, *description;
  };
  static const Item items[] = {
      {"云笔记", "notes", "notes.png", "随手记录灵感，多端同步，支持图片与清单"},
      {"数据报表", "chart", "chart.png", "一键生成销售报表，图表清晰直观，支持导出表格和图片"},
      {"邮件助手", "mail", "mail.png", "批量收发邮件"},
      {"图片管家", "photo", "photo.png", "整理、压缩和批量重命名图片，支持常见格式"},
      {"音乐盒", "music", "music.png", "本地音乐播放与歌词显示"},
      {"安全卫士", "shield", "shield.png", "系统体检、清理垃圾、修复漏洞，让电脑运行更快更安全更稳定"},
      {"云同步", "cloud", "cloud.png", "文件自动备份到云端，断点续传"},
      {"时间管理", "clock", "clock.png", "番茄钟、待办事项与日程提醒"},
      {"代码编辑器", "code", "code.png", "轻量快速的代码编辑器，语法高亮"},
      {"商家助手", "shop", "shop.png", "订单、库存与客户管理，一站式处理店铺日常事务"},
  };
  std::vector<CatalogueItem*> records;
  catalogue.Items.clear();
  for (size_t i = 0; i < n; ++i) {
    const Item& item = items[i % 10];
    auto record = std::make_unique<CatalogueItem>();
    record->SoftName = platform::AnsiText(item.name);
    record->SoftKey = item.key;
    record->SoftBaseUrl = "http://127.0.0.1:1/soft/" + std::string(item.key) + "/";
    record->IconFile = item.icon;
    record->Description = platform::AnsiText(item.description);
    records.push_back(record.get());
    catalogue.Items.push_back(std::move(record));
  }
  return records;
}

}  // namespace testsupport
