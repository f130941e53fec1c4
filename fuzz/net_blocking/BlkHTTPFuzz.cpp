// Feeds arbitrary bytes to a Get as the server's reply, through a socket
// handler of our own that serves the bytes in pieces of varying size. The
// first byte picks the piece size, whether redirects are followed, the line
// limit, and whether the request asks for a range that the reply's headers
// must fit (as a resumed download does).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkHTTP.h"
#include "net/blocking/BlkIOHandler.h"
#include "net/blocking/BlkStreams.h"

namespace {

class ReplayHandler : public TBlkIOHandler {
 public:
  ReplayHandler(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}

  void Open() override { open_ = false; }
  void Close() override { open_ = false; }
  bool Connected() const override { return open_; }
  void ConnectClient(const AnsiString&, uint16_t, const AnsiString&, uint16_t, int32_t, int32_t) override {
    open_ = true;
  }
  ptrdiff_t Recv(void* buffer, size_t count) override {
    if (!open_) throw EBlkClosedSocket("Disconnected.");
    size_t n = std::min({count, piece_, size_ - position_});
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<ptrdiff_t>(n);
  }
  ptrdiff_t Send(const void*, size_t count) override {
    if (!open_) throw EBlkClosedSocket("Disconnected.");
    return static_cast<ptrdiff_t>(count);
  }
  int32_t LastError() const override { return 0; }

 protected:
  bool Poll(int32_t) override { return true; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t position_ = 0;
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  static constexpr size_t kPieces[] = {1, 7, 100, 1000, 4096, 32768, 65536, 3};
  ReplayHandler handler(data + 1, size - 1, kPieces[control & 7]);
  TBlkHTTP http;
  http.SetIOHandler(&handler);
  http.HandleRedirects = (control & 8) != 0;
  if (control & 16) http.MaxLineLength = 64;
  if (control & 32) http.MaxLineAction = TBlkMaxLineAction::maSplit;
  const bool ranged = (control & 64) != 0;
  int64_t lastCount = 0;
  http.OnWork = [&](TBlkComponent*, TBlkWorkMode, int64_t count) { lastCount = count; };
  TBlkMemoryStream stream;
  stream.Write("pre", 3);  // the body lands after what the stream held
  int64_t bodyStart = 3;
  if (ranged) {
    // The three bytes are kept when a 206 continues them, dropped on a 200.
    http.Request().ContentRangeStart = 3;
    http.Request().IfRange = "\"v1\"";
    http.OnHeadersAvailable = [&](TBlkCustomHTTP* sender) {
      const int32_t code = sender->ResponseCode();
      if (code == 206 && sender->Response().ContentRangeStart == 3) return;
      if (code != 200) throw EBlkException("Unexpected reply to a range request");
      stream.SetSize(0);
      stream.SetPosition(0);
      bodyStart = 0;
    };
  }
  try {
    http.Get("http://fuzz.example/dir/file.zip", stream);
    // On success the stream holds exactly what was written after the start.
    if (stream.Size() != stream.Position() || stream.Size() < bodyStart ||
        (bodyStart == 3 && std::memcmp(stream.Memory(), "pre", 3) != 0)) {
      __builtin_trap();
    }
    // A body cut short had a length it did not reach.
    if (http.BodyCutShort() && http.Response().ContentLength <= stream.Size() - bodyStart) __builtin_trap();
  } catch (const EBlkHTTPProtocolException& e) {
    // An error page is kept only up to its limit, however long it is.
    if (e.ReplyBody().size() > TBlkCustomHTTP::kMaxErrorBody) __builtin_trap();
  } catch (const Exception&) {
    // Every failure must be an error of our tree.
  }
  (void)lastCount;
  return 0;
}
