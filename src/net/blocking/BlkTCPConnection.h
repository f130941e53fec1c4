#pragma once
// One TCP connection: the input buffer from which exact counts, text lines
// and everything up to the peer's close are served, held writes, close
// detection and the work events of what is read and written.
#include <cstdint>
#include <memory>

#include "net/blocking/BlkBuffers.h"
#include "net/blocking/BlkComponent.h"

class TBlkIOHandler;
class TBlkStream;

enum class TBlkMaxLineAction { maException, maSplit };

class TBlkTCPConnection : public TBlkComponent {
 public:
  TBlkTCPConnection();
  ~TBlkTCPConnection() override;  // shuts the socket, frees an owned handler

  int32_t ReadTimeout = 0;  // ms; 0 waits without limit (but see StallTimeout)
  int32_t RecvBufferSize = 32768;
  int32_t SendBufferSize = 32768;
  int32_t MaxLineLength = 16384;  // 0: no limit
  TBlkMaxLineAction MaxLineAction = TBlkMaxLineAction::maException;
  // A wait without limit that sees no data for this long while connected
  // raises EBlkReadTimeout, so a stalled transfer ends; 0 turns it off.
  int32_t StallTimeout = 60000;

  TBlkNotifyEvent OnDisconnected;

  TBlkIOHandler* IOHandler() const { return handler_; }
  // Uses a handler made by the caller (not owned); replaces an owned one.
  void SetIOHandler(TBlkIOHandler* handler);
  TBlkManagedBuffer& InputBuffer() { return input_; }
  bool ReadLnSplit() const { return readLnSplit_; }
  bool ReadLnTimedOut() const { return readLnTimedOut_; }

  // Status hsDisconnecting, ShutSocket, frees an owned handler, fires
  // OnDisconnected, status hsDisconnected.
  virtual void CloseConnection();
  // Sets the closed flag and closes the handler's socket.
  void ShutSocket();
  // True while the socket is allocated (after noticing a pending close).
  bool IsOpen();
  // Notices a close (shutting the socket, hsDisconnected, OnDisconnected
  // once). Raises EBlkConnClosedGracefully when raise is asked, the connection
  // is closed and the buffer is empty or ignored. Returns whether it is closed.
  bool DetectClose(bool raise, bool ignoreBuffer);
  // Receives once into the input buffer: the byte count, 0 when the peer
  // closed, -1 on a timeout that does not raise. timeout -1: ReadTimeout
  // (-2 when 0). Raises EBlkReadTimeout, EBlkNotConnected,
  // EBlkConnClosedGracefully, EBlkSocketError.
  int32_t FillInput(bool raiseIfClosed, int32_t timeout, bool raiseOnTimeout);
  // Fills buffer with exactly count bytes (AddWork wmRead count). Raises
  // EBlkConnClosedGracefully when the peer closes first.
  void ReadExact(void* buffer, int32_t count);
  // Next line without its terminator (LF also drops one CR before it).
  // Raises EBlkReadLnMaxLineLengthExceeded (maException) or splits (maSplit);
  // raises EBlkConnClosedGracefully on a close in mid-line with nothing
  // buffered. Returns "" with ReadLnTimedOut set when nothing more came.
  AnsiString ReadTextLine(const AnsiString& terminator = "\n", int32_t timeout = -1, int32_t maxLength = -1);
  // Copies count bytes (or, untilClose, everything up to the close) to the
  // stream: OnWorkBegin(wmRead, count or 0), OnWork per block, OnWorkEnd.
  // The stream is sized ahead for a known count and cut back to its position
  // at the end. Raises EBlkConnClosedGracefully when a known count is cut short.
  // The stream is flushed before the work ends, so a write it left behind
  // that failed is raised from here.
  void ReadToStream(TBlkStream& stream, int64_t count = -1, bool untilClose = false);

  // Text + CR LF. Raises EBlkNotConnected, EBlkSocketError.
  void SendLine(const AnsiString& text);
  void SendText(const AnsiString& text);
  // Sends count bytes (or holds them while writes are held and now is false);
  // pumps after each send; AddWork(wmWrite, sent).
  void SendBytes(const void* buffer, int32_t count, bool now = false);
  // Collects writes until ReleaseWrites (threshold > 0: flush when reached).
  void HoldWrites(int32_t threshold);
  // Sends what is held in one send loop and stops holding, also on failure.
  void ReleaseWrites();
  // Sends the first count held bytes, or all when fewer are held.
  void FlushHeldWrites(int32_t count);

 protected:
  TBlkIOHandler* handler_ = nullptr;
  std::unique_ptr<TBlkIOHandler> ownedHandler_;
  TBlkManagedBuffer input_;
  bool closed_ = false;

 private:
  void ReadExactToStream(TBlkStream& stream, size_t count);
  void WaitForInput(size_t count);
  std::unique_ptr<TBlkSimpleBuffer> writeBuffer_;
  int32_t writeThreshold_ = 0;
  bool readLnSplit_ = false;
  bool readLnTimedOut_ = false;
};
