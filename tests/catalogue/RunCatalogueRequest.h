#pragma once
// A catalogue request run to its end, as the start-up stage runs it.
#include "catalogue/CatalogueRequest.h"
#include "support/WaitFor.h"

namespace testsupport {

// Starts the request and processes messages until its reply has been
// handled; false when it did not end in time.
inline bool RunCatalogueRequest(CatalogueRequest& request) {
  bool done = false;
  auto handler = request.Client().OnRequestDone;
  request.Client().OnRequestDone = [&](net::THttpClient* c, net::THttpRequest r, uint16_t e) {
    handler(c, r, e);
    done = true;
  };
  request.Start();
  const bool ended = WaitFor([&] { return done; });
  request.Client().OnRequestDone = handler;
  return ended;
}

}  // namespace testsupport
