/*
 * Opens the client connection, creating and owning a plain socket handler when none was set, and
 * closes the socket again if any step fails, OnConnected included.
 */
#include "net/blocking/BlkTCPClient.h"

#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkIOHandler.h"

void TBlkTCPClient::OpenConnection(int32_t connectTimeout) {
  if (!handler_) {
    auto handler = std::make_unique<TBlkIOHandlerSocket>();
    // The new handler reports its status through the same OnStatus as the connection.
    handler->OnStatus = OnStatus;
    handler_ = handler.get();
    ownedHandler_ = std::move(handler);
  } else if (handler_->Connected()) {
    throw EBlkAlreadyConnected("Already connected.");
  }
  try {
    handler_->Open();
    // Bytes left from an earlier connection are discarded, and the closed flag is cleared before
    // connecting.
    input_.Clear();
    closed_ = false;
    handler_->ConnectClient(Host, static_cast<uint16_t>(Port), BoundIP, static_cast<uint16_t>(BoundPort),
                            connectTimeout, AntiFreezeConnectLimit);
    DoStatus(TBlkStatus::hsConnected);
    if (OnConnected) OnConnected(this);
  } catch (...) {
    // An exception from ConnectClient or OnConnected closes the socket before it propagates.
    ShutSocket();
    throw;
  }
}
