// Twenty version queries started together on the client code the item
// panels use: one ServiceRequest each (its own TLS client and context, the
// program's settings, the reply stored in the working folder), all driven by
// the application's event loop.
//
//   bench-tls-queries URL1 [URL2 ...]
//
// Run it in a scratch folder: every reply is written there, as the program
// writes its replies. Prints one line with the number of handshakes that
// resumed an earlier session. Exit status 0 when every query ended with a
// whole reply; 1 with one line per failed query on stderr otherwise.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/LogTags.h"
#include "core/ServiceClient.h"
#include "platform/Application.h"
#include "platform/MessageLoop.h"

namespace {

struct Query {
  AnsiString replyFileName;
  std::unique_ptr<ServiceRequest> request;
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-tls-queries URL1 [URL2 ...]\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  platform::Application app(argc, argv);

  std::vector<std::unique_ptr<Query>> queries;
  int pending = argc - 1;
  for (int i = 1; i < argc; ++i) {
    auto query = std::make_unique<Query>();
    Query& q = *query;
    // The item panel's request, as ItemPanel makes it.
    q.request = std::make_unique<ServiceRequest>("slhtpcl1", VersionReplyCeiling, q.replyFileName,
                                                 logtag::ItemVersionReplyFile, [&q, &pending] {
                                                   q.done = true;
                                                   if (--pending == 0) platform::Quit();
                                                 });
    queries.push_back(std::move(query));
  }
  for (int i = 1; i < argc; ++i) queries[static_cast<size_t>(i - 1)]->request->Start(argv[i]);
  platform::RunMainLoop();

  int failed = 0, resumed = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    Query& q = *queries[i];
    net::TSslHttpClient& client = q.request->Client();
    if (client.CtrlSocket().SslSessionReused()) ++resumed;
    if (q.done && q.request->Complete()) continue;
    ++failed;
    std::fprintf(stderr, "%s: error %u, status %d\n", argv[i + 1], client.RequestDoneError(),
                 client.StatusCode());
  }
  std::printf("%zu queries, %d resumed handshakes\n", queries.size(), resumed);
  return failed ? 1 : 0;
}
