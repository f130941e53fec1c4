/*
 * Implements the buffered connection on top of an IO handler. Received bytes go into input_, which
 * the readers take lines, exact counts and streams from, while closed_ records a close seen by the
 * socket code until DetectClose acts on it. FillInput is the only place that receives. It calls
 * WaitReadable and the anti-freeze pumps, so event handlers may run during any read or send. Sends
 * go straight to the handler, or collect in writeBuffer_ between HoldWrites and ReleaseWrites.
 */
#include "net/blocking/BlkTCPConnection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "net/blocking/BlkAntiFreeze.h"
#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkIOHandler.h"
#include "net/blocking/BlkStreams.h"
#include "platform/WinSockCodes.h"

TBlkTCPConnection::TBlkTCPConnection() {
  // Each removal from input_ is counted as read work, so progress follows the bytes handed to
  // callers rather than the bytes received.
  input_.OnRemoved = [this](size_t count) { AddWork(TBlkWorkMode::wmRead, static_cast<int64_t>(count)); };
}

TBlkTCPConnection::~TBlkTCPConnection() {
  // Closes the handler whether it is owned or was set from outside.
  if (handler_) handler_->Close();
}

void TBlkTCPConnection::SetIOHandler(TBlkIOHandler* handler) {
  // Setting the same handler again returns early, so an owned handler is not destroyed while still
  // in use.
  if (handler == handler_) return;
  handler_ = handler;
  ownedHandler_.reset();
}

void TBlkTCPConnection::CloseConnection() {
  DoStatus(TBlkStatus::hsDisconnecting);
  ShutSocket();
  // An owned handler is discarded here, so the next OpenConnection creates a new one.
  if (ownedHandler_) {
    ownedHandler_.reset();
    handler_ = nullptr;
  }
  if (OnDisconnected) OnDisconnected(this);
  DoStatus(TBlkStatus::hsDisconnected);
}

void TBlkTCPConnection::ShutSocket() {
  if (!handler_) return;
  // closed_ makes the next DetectClose treat the connection as closed, and the later checks skip
  // their socket work.
  closed_ = true;
  handler_->Close();
}

bool TBlkTCPConnection::IsOpen() {
  // Handles a pending close, with its events, before the socket is asked whether it is connected.
  DetectClose(false, false);
  return handler_ && handler_->Connected();
}

// Acts on a recorded close: the still-open socket is closed, and hsDisconnected and OnDisconnected
// are fired once. It raises only when asked and when nothing is left in input_ (or ignoreBuffer),
// so buffered bytes can still be read after the peer has gone.
bool TBlkTCPConnection::DetectClose(bool raise, bool ignoreBuffer) {
  bool disconnected;
  if (closed_ || !handler_) {
    if (handler_ && handler_->Connected()) {
      handler_->Close();
      DoStatus(TBlkStatus::hsDisconnected);
      if (OnDisconnected) OnDisconnected(this);
    }
    disconnected = handler_ != nullptr;
  } else {
    disconnected = !handler_->Connected();
  }
  if (disconnected && raise && (input_.Size() == 0 || ignoreBuffer)) {
    throw EBlkConnClosedGracefully("Connection Closed Gracefully.");
  }
  return disconnected;
}

int32_t TBlkTCPConnection::FillInput(bool raiseIfClosed, int32_t timeout, bool raiseOnTimeout) {
  // -1 takes ReadTimeout, and a ReadTimeout of 0 means no limit (-2). With ReadTimeout 0 and
  // StallTimeout 30000, the wait becomes 30000 ms and a timeout always raises.
  if (timeout == -1) timeout = ReadTimeout == 0 ? -2 : ReadTimeout;
  if (timeout == -2 && StallTimeout > 0) {
    timeout = StallTimeout;
    raiseOnTimeout = true;
  }
  DetectClose(raiseIfClosed, false);
  if (!IsOpen()) {
    if (raiseIfClosed) throw EBlkNotConnected("Not Connected");
    return 0;
  }
  const size_t blockSize = static_cast<size_t>(std::max<int32_t>(RecvBufferSize, 1));
  ptrdiff_t received;
  do {
    // Received straight into the free end of the input buffer: no scratch
    // copy. What is already there is taken at once; only an empty socket is
    // waited on.
    received = handler_->RecvWaiting(input_.Tail(blockSize), blockSize);
    // Only an empty socket is waited on. WaitReadable pumps while it waits, and the Recv after it
    // blocks only until the ready data is taken.
    if (received == TBlkIOHandler::kNothingWaiting) {
      if (!handler_->WaitReadable(timeout)) {
        if (raiseOnTimeout) throw EBlkReadTimeout("Read Timeout");
        return -1;
      }
      received = handler_->Recv(input_.Tail(blockSize), blockSize);
    } else {
      // Data was already there, so only the pump that is due while busy runs.
      TBlkAntiFreezeBase::PumpWhileBusy();
    }
    if (received < 0) {
      int32_t code = handler_->LastError();
      // Shutdown and abort count as a close. Any other error raises at once.
      if (code != platform::WSAESHUTDOWN && code != platform::WSAECONNABORTED) blk::RaiseSocketError(code);
      ShutSocket();
      // After a shutdown or abort with bytes still buffered, this step ends as a close (0), so the
      // caller can still consume those bytes.
      if (input_.Size() == 0) blk::RaiseSocketError(code);
      received = 0;
    }
    if (received == 0) {
      // The peer closed. DetectClose and IsOpen then close the socket, which ends the loop.
      closed_ = true;
    } else {
      input_.Grow(static_cast<size_t>(received));
    }
    DetectClose(raiseIfClosed, false);
  } while (received == 0 && IsOpen());
  return static_cast<int32_t>(received);
}

void TBlkTCPConnection::WaitForInput(size_t count) {
  while (input_.Size() < count) {
    FillInput(true, -1, true);
    // ignoreBuffer makes a close raise even while a partial count is buffered; without it, the
    // loop would never end.
    DetectClose(true, true);
  }
}

void TBlkTCPConnection::ReadExact(void* buffer, int32_t count) {
  if (count <= 0) return;
  WaitForInput(static_cast<size_t>(count));
  input_.Extract(buffer, static_cast<size_t>(count));
}

void TBlkTCPConnection::ReadExactToStream(TBlkStream& stream, size_t count) {
  if (count == 0) return;
  WaitForInput(count);
  input_.ExtractToStream(stream, count);
}

AnsiString TBlkTCPConnection::ReadTextLine(const AnsiString& terminatorText, int32_t timeout,
                                           int32_t maxLength) {
  const AnsiString terminator = terminatorText.empty() ? AnsiString("\n") : terminatorText;
  // A maxLength of 0 or less means no limit.
  if (maxLength == -1) maxLength = MaxLineLength;
  readLnSplit_ = false;
  readLnTimedOut_ = false;
  size_t searchFrom = 0;
  while (true) {
    std::string_view data(input_.Data(), input_.Size());
    size_t found = data.find(terminator, searchFrom);
    bool tooLong =
        maxLength > 0 && (found != std::string_view::npos ? found > static_cast<size_t>(maxLength)
                                                          : data.size() > static_cast<size_t>(maxLength));
    if (tooLong) {
      if (MaxLineAction == TBlkMaxLineAction::maException) {
        throw EBlkReadLnMaxLineLengthExceeded("Max line length exceeded.");
      }
      // With the split action, the first maxLength bytes ("abcde") are returned, "f\n" stays in
      // input_, and readLnSplit_ is set.
      AnsiString line(data.substr(0, static_cast<size_t>(maxLength)));
      input_.Remove(line.size());
      readLnSplit_ = true;
      return line;
    }
    if (found != std::string_view::npos) {
      AnsiString line(data.substr(0, found));
      input_.Remove(found + terminator.size());
      // The CR of a CRLF is dropped only when the terminator is "\n", whether by default or given
      // explicitly.
      if (terminator == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // The next search starts terminator.size()-1 bytes before the end, so a terminator split
    // between receives is still found. For "\r\n" and 10 bytes, the search restarts at 9.
    searchFrom = data.size() >= terminator.size() ? data.size() - terminator.size() + 1 : 0;
    DetectClose(true, true);
    // A receive that brought nothing (close with a partial line, or a
    // timeout that does not raise) ends the line as timed out.
    if (FillInput(true, timeout, timeout == -1) <= 0) {
      readLnTimedOut_ = true;
      return AnsiString();
    }
  }
}

void TBlkTCPConnection::ReadToStream(TBlkStream& stream, int64_t count, bool untilClose) {
  if (count == -1 && !untilClose) {
    uint32_t length = 0;
    // Without a count, a 4-byte big-endian length prefix gives it.
    ReadExact(&length, 4);
    count = ntohl(length);
  }
  if (count >= 0) {
    // A length no stream could reach is an allocation that cannot succeed.
    if (count > INT64_MAX - stream.Position()) throw EOutOfMemory("Out of memory");
    // The stream is sized once for the whole body. Reading until the close leaves the size alone.
    stream.SetSize(stream.Position() + count);
  }
  // Until the close the remaining count is unbounded, so a body past 2 GiB is not cut.
  int64_t remaining = untilClose ? INT64_MAX : count;
  // A read until the close starts its work count at 0, because no total is known.
  StartWork(TBlkWorkMode::wmRead, untilClose ? 0 : count);
  try {
    // Bytes that are already buffered go to the stream first, and only the rest is received.
    if (input_.Size() > 0 && remaining > 0) {
      size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(input_.Size()), remaining));
      input_.ExtractToStream(stream, n);
      remaining -= static_cast<int64_t>(n);
    }
    // Computed after the buffered bytes were taken, so a remaining of 0 gives 0 and the loop does
    // not run.
    const int64_t blockSize = std::min<int64_t>(remaining, std::max<int32_t>(RecvBufferSize, 1));
    while (remaining > 0 && IsOpen()) {
      size_t n = static_cast<size_t>(std::min(remaining, blockSize));
      try {
        ReadExactToStream(stream, n);
      } catch (const EBlkConnClosedGracefully&) {
        if (!untilClose) throw;
        // A read until the close moves whatever part of a block arrived before the close, then
        // ends normally.
        input_.MoveAllToStream(stream);
        break;
      }
      remaining -= static_cast<int64_t>(n);
    }
    // A write left behind that failed is raised here, as if it had failed
    // when it was made.
    stream.Flush();
  } catch (...) {
    FinishWork(TBlkWorkMode::wmRead);
    // A stream sized ahead is cut back to what was really written. With count 1000 and a close
    // after 600 bytes, the size goes from 1000 to 600.
    if (stream.Size() > stream.Position()) stream.SetSize(stream.Position());
    throw;
  }
  FinishWork(TBlkWorkMode::wmRead);
  // The same trim on success covers a read until the close that was never sized ahead, and a
  // connection that dropped before the count was reached.
  if (stream.Size() > stream.Position()) stream.SetSize(stream.Position());
}

// CRLF is appended to every line sent.
void TBlkTCPConnection::SendLine(const AnsiString& text) { SendText(text + "\r\n"); }

void TBlkTCPConnection::SendText(const AnsiString& text) {
  if (text.empty()) return;
  SendBytes(text.data(), static_cast<int32_t>(text.size()), false);
}

void TBlkTCPConnection::SendBytes(const void* buffer, int32_t count, bool now) {
  if (count <= 0) return;
  DetectClose(true, true);
  if (!IsOpen()) throw EBlkNotConnected("Not Connected");
  // While writes are held, bytes are queued. Once the queue reaches the threshold, a chunk of
  // exactly threshold bytes is sent.
  if (writeBuffer_ && !now) {
    writeBuffer_->Append(buffer, static_cast<size_t>(count));
    if (writeThreshold_ > 0 && writeBuffer_->Size() >= static_cast<size_t>(writeThreshold_)) {
      FlushHeldWrites(writeThreshold_);
    }
    return;
  }
  // A copy: handlers that run during the pumps may change the caller's bytes.
  const AnsiString bytes(static_cast<const char*>(buffer), static_cast<size_t>(count));
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Send may take fewer bytes, so the loop sends again from the first unsent byte.
    ptrdiff_t n = handler_->Send(bytes.data() + sent, bytes.size() - sent);
    TBlkAntiFreezeBase::PumpIfAllowed(false);
    // A send of 0 is treated as a close, and the DetectClose that follows raises.
    if (n == 0) closed_ = true;
    DetectClose(true, false);
    if (n < 0) {
      int32_t code = handler_->LastError();
      // Shutdown, abort and reset close the socket before raising, so IsOpen is false afterwards.
      if (code == platform::WSAESHUTDOWN || code == platform::WSAECONNABORTED ||
          code == platform::WSAECONNRESET)
        ShutSocket();
      blk::RaiseSocketError(code);
    }
    // Counts each part that was sent as write work.
    AddWork(TBlkWorkMode::wmWrite, n);
    sent += static_cast<size_t>(n);
  }
}

void TBlkTCPConnection::HoldWrites(int32_t threshold) {
  // Starts a new, empty hold buffer; writeThreshold_ of 0 or less never sends automatically.
  writeBuffer_ = std::make_unique<TBlkSimpleBuffer>();
  writeThreshold_ = threshold;
}

void TBlkTCPConnection::ReleaseWrites() {
  // Holding ends before the send, so a send that raises leaves the connection in direct mode.
  std::unique_ptr<TBlkSimpleBuffer> held = std::move(writeBuffer_);
  if (held) SendBytes(held->Data(), static_cast<int32_t>(held->Size()), true);
}

void TBlkTCPConnection::FlushHeldWrites(int32_t count) {
  if (!writeBuffer_) return;
  size_t n = writeBuffer_->Size();
  // count caps the chunk. With threshold 4096 and 5000 held, 4096 bytes are sent and 904 stay.
  if (count > 0 && n >= static_cast<size_t>(count)) n = static_cast<size_t>(count);
  // The chunk is copied before Remove, because Remove changes the buffer that Data points into.
  AnsiString bytes(writeBuffer_->Data(), n);
  writeBuffer_->Remove(n);
  SendBytes(bytes.data(), static_cast<int32_t>(bytes.size()), true);
}
