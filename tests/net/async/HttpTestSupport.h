#pragma once
// Records what an HTTP client reports, the way the program's handlers use it.
#include <string>
#include <vector>

#include "net/async/HttpClient.h"

namespace nettest {

struct ClientEvents {
  std::vector<std::string> log;  // DocData runs are collapsed into one entry
  int requestDone = 0;
  uint16_t error = 0xFFFF;
  net::THttpRequest requestType = net::THttpRequest::httpABORT;
  int64_t dataBytes = 0;
  net::TMemoryStream body;

  void Attach(net::THttpClient& client) {
    client.OnDocBegin = [this](net::THttpClient* c) {
      log.push_back("DocBegin " + c->DocumentName() + " " + c->ContentType());
      c->ReceiveStream = &body;
    };
    client.OnDocData = [this](net::THttpClient*, const char*, int len) {
      if (log.empty() || log.back() != "DocData") log.push_back("DocData");
      dataBytes += len;
    };
    client.OnDocEnd = [this](net::THttpClient*) { log.push_back("DocEnd"); };
    client.OnRequestDone = [this](net::THttpClient*, net::THttpRequest rq, uint16_t err) {
      log.push_back("RequestDone " + std::to_string(err));
      ++requestDone;
      error = err;
      requestType = rq;
    };
  }
};

}  // namespace nettest
