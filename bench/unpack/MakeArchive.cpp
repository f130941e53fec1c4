// Writes the unpacking benchmark's archive: 3000 files of mixed sizes (many
// small, some of a few MB, a few large), half of them text that compresses
// well and half random bytes, under Chinese folder and file names. Two thirds
// of the names are stored the way archivers on Chinese Windows store them
// (code page 936, no UTF-8 flag), the rest UTF-8 with the flag. Written
// byte by byte with zlib, since the usual archivers always mark non-ASCII
// names as UTF-8. The content follows from a fixed seed, so every run
// unpacks the same archive.
//   bench-unpack-archive OUTPUT.zip
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace {

constexpr int kFiles = 3000;

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Central {
  std::string name;
  bool utf8;
  uint16_t method;
  uint32_t crc, packed, size, offset;
};

class Writer {
 public:
  explicit Writer(const char* path) : file_(std::fopen(path, "wb")) {
    if (!file_) throw std::runtime_error(std::string("cannot create ") + path);
  }
  ~Writer() {
    if (file_) std::fclose(file_);
  }

  void Add(const std::string& name, bool utf8, const std::string& data, bool deflate) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    std::string packed = deflate ? Deflate(data) : data;
    const uint16_t method = deflate ? 8 : 0;
    const uint16_t flags = utf8 ? 0x0800 : 0;
    std::string head;
    Put(head, 0x04034b50, 4);
    Put(head, 20, 2);
    Put(head, flags, 2);
    Put(head, method, 2);
    Put(head, 0, 2);       // time
    Put(head, 0x5821, 2);  // date: 2024-01-01
    Put(head, crc, 4);
    Put(head, packed.size(), 4);
    Put(head, data.size(), 4);
    Put(head, name.size(), 2);
    Put(head, 0, 2);
    head += name;
    central_.push_back({name, utf8, method, crc, static_cast<uint32_t>(packed.size()),
                        static_cast<uint32_t>(data.size()), static_cast<uint32_t>(offset_)});
    Write(head);
    Write(packed);
  }

  void Finish() {
    const uint64_t start = offset_;
    std::string dir;
    for (const Central& c : central_) {
      Put(dir, 0x02014b50, 4);
      Put(dir, (3 << 8) | 20, 2);  // made on Unix, so the run bits count
      Put(dir, 20, 2);
      Put(dir, c.utf8 ? 0x0800 : 0, 2);
      Put(dir, c.method, 2);
      Put(dir, 0, 2);
      Put(dir, 0x5821, 2);
      Put(dir, c.crc, 4);
      Put(dir, c.packed, 4);
      Put(dir, c.size, 4);
      Put(dir, c.name.size(), 2);
      Put(dir, 0, 2);  // extra
      Put(dir, 0, 2);  // comment
      Put(dir, 0, 2);  // disk
      Put(dir, 0, 2);  // internal attributes
      const bool folder = c.name.back() == '/';
      Put(dir, static_cast<uint64_t>(folder ? 040755 : 0100644) << 16, 4);
      Put(dir, c.offset, 4);
      dir += c.name;
    }
    Write(dir);
    std::string end;
    Put(end, 0x06054b50, 4);
    Put(end, 0, 4);
    Put(end, central_.size(), 2);
    Put(end, central_.size(), 2);
    Put(end, dir.size(), 4);
    Put(end, start, 4);
    Put(end, 0, 2);
    Write(end);
    if (std::fclose(file_) != 0) throw std::runtime_error("cannot write the archive");
    file_ = nullptr;
  }

 private:
  static std::string Deflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  void Write(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      throw std::runtime_error("cannot write the archive");
    offset_ += bytes.size();
  }

  std::FILE* file_;
  uint64_t offset_ = 0;
  std::vector<Central> central_;
};

const char* const kFolders[] = {"资料", "文档", "程序", "图片", "数据", "报表", "设置", "帮助"};
const char* const kSubFolders[] = {"二〇二四年", "商品信息", "客户名单", "备份"};
const char* const kStems[] = {"说明", "订单明细", "价格表", "图标", "日志", "模板", "配置", "统计"};

// Text that compresses about four to one, like program resources and logs.
std::string Text(std::mt19937_64& random, size_t size) {
  static const char* const words[] = {"订单",  "商品",       "价格", "库存", "order", "item", "price",
                                      "stock", "2024-05-20", "\r\n", " ",    "，",    "完成", "status=ok"};
  std::string out;
  out.reserve(size + 32);
  while (out.size() < size) out += words[random() % (sizeof words / sizeof *words)];
  out.resize(size);
  return out;
}

std::string Random(std::mt19937_64& random, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t v = random();
    for (size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(v >> (8 * k));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-unpack-archive OUTPUT.zip\n");
    return 2;
  }
  try {
    std::mt19937_64 random(20240520);
    Writer zip(argv[1]);
    uint64_t total = 0;
    int folders = 0;
    for (const char* top : kFolders) {
      zip.Add(platform::Utf8ToAnsi(std::string(top) + "/"), false, "", false);
      ++folders;
    }
    for (int i = 0; i < kFiles - folders; ++i) {
      size_t size;
      if (i % 150 == 7) {
        size = (4 << 20) + random() % (6 << 20);  // a few large ones
      } else if (i % 15 == 3) {
        size = (256 << 10) + random() % (3 << 19);  // some of about a MB
      } else {
        size = 512 + random() % (48 << 10);  // many small ones
      }
      const bool text = i % 2 == 0;
      const std::string data = text ? Text(random, size) : Random(random, size);
      char number[16];
      std::snprintf(number, sizeof number, "%04d", i);
      const std::string name = std::string(kFolders[i % 8]) + "/" + kSubFolders[(i / 8) % 4] + "/" +
                               kStems[(i / 32) % 8] + number + (text ? ".txt" : ".dat");
      const bool utf8 = i % 3 == 0;
      // Random bytes are stored as they are, as archivers do when deflating gains nothing.
      zip.Add(utf8 ? name : platform::Utf8ToAnsi(name), utf8, data, text || i % 4 == 1);
      total += size;
    }
    zip.Finish();
    std::printf("%d entries, %.0f MB unpacked\n", kFiles, static_cast<double>(total) / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-unpack-archive: %s\n", e.what());
    return 1;
  }
  return 0;
}
