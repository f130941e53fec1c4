// The chunked body reader of THttpClient: a state machine over the received
// bytes (size line, extensions, data, the line end after the data) that hands
// each chunk's data on as body and ends the document at the last chunk.
#include <algorithm>
#include <cstdint>

#include "net/async/HttpClient.h"
#include "platform/AsciiText.h"

namespace net {

// Consumes bytes until the last chunk is done or the line handler is no longer Body, returning how
// many were used so the caller can pass the rest on.
size_t THttpClient::ChunkedBodyData(const char* data, size_t len) {
  size_t i = 0;
  while (i < len && chunkState_ != THttpChunkState::httpChunkDone && lineHandler_ == LineHandler::Body) {
    switch (chunkState_) {
      case THttpChunkState::httpChunkGetSize: {
        int v = platform::HexDigitValue(data[i]);
        // A non-hex byte ends the size and is left for GetExt, which skips up to the '\n';
        // "1a;x\r\n" gives 26.
        if (v < 0) {
          chunkState_ = THttpChunkState::httpChunkGetExt;
          break;
        }
        // Above UINT64_MAX >> 4 one more multiplication by 16 would overflow, so such a size fails
        // the response.
        if (chunkLength_ > (UINT64_MAX >> 4)) {
          FailResponse(10, "HTTP chunk size too large");
          break;
        }
        chunkLength_ = chunkLength_ * 16 + static_cast<uint64_t>(v);
        ++i;
        if (++chunkLineBytes_ > kMaxResponseLine + 1) FailResponse(10, "HTTP chunk line too long");
        break;
      }
      case THttpChunkState::httpChunkGetExt:
        if (data[i++] == '\n') {
          chunkRcvd_ = 0;
          chunkLineBytes_ = 0;
          chunkState_ =
              chunkLength_ == 0 ? THttpChunkState::httpChunkSkipDataEnd : THttpChunkState::httpChunkGetData;
        } else if (++chunkLineBytes_ > kMaxResponseLine + 1) {
          FailResponse(10, "HTTP chunk line too long");
        }
        break;
      case THttpChunkState::httpChunkGetData: {
        // n is the smaller of the input left and the chunk's remainder: 10 bytes left of a 26-byte
        // chunk pass 10 and wait for 16.
        size_t n = static_cast<size_t>(std::min<uint64_t>(len - i, chunkLength_ - chunkRcvd_));
        BodyPiece(data + i, n);
        i += n;
        chunkRcvd_ += n;
        if (chunkRcvd_ == chunkLength_) chunkState_ = THttpChunkState::httpChunkSkipDataEnd;
        break;
      }
      case THttpChunkState::httpChunkSkipDataEnd:
        // Skips the line end after the data; after the zero-size chunk this '\n' ends the body.
        if (data[i++] == '\n') {
          chunkLineBytes_ = 0;
          if (chunkLength_ == 0) {
            chunkState_ = THttpChunkState::httpChunkDone;
          } else {
            chunkLength_ = chunkRcvd_ = 0;
            chunkState_ = THttpChunkState::httpChunkGetSize;
          }
        } else if (++chunkLineBytes_ > kMaxResponseLine + 1) {
          FailResponse(10, "HTTP chunk line too long");
        }
        break;
      case THttpChunkState::httpChunkDone:
        break;
    }
  }
  if (chunkState_ == THttpChunkState::httpChunkDone && lineHandler_ == LineHandler::Body) EndOfDocument(true);
  return i;
}

}  // namespace net
