// Twenty version queries started together on the client code the item
// panels use: one ServiceRequest each (its own TLS client and context, the
// program's settings, the reply stored in the working folder), all driven by
// the application's event loop.
//
//   bench-tls-queries URL1 [URL2 ...]
//   bench-tls-queries --fixed   only what every run pays besides the queries:
//                               the application object, the TLS library's
//                               set-up, one pass of the event loop, the exit
//
// Run it in a scratch folder: every reply is written there, as the program
// writes its replies. Prints one line with the number of handshakes that
// resumed an earlier session and when the first and the last reply came. Exit status 0 when every query ended
// with a whole reply; 1 with one line per failed query on stderr otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/LogTags.h"
#include "core/ServiceClient.h"
#include "net/async/SslContext.h"
#include "platform/MessageLoop.h"
#include "platform/qt/Application.h"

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
  if (std::string(argv[1]) == "--fixed") {
    net::TSslContext context;
    context.ApplyProgramSettings();
    context.InitContext();
    platform::ProcessMessages();
    return 0;
  }

  using Clock = std::chrono::steady_clock;
  Clock::time_point started, firstDone;
  std::vector<std::unique_ptr<Query>> queries;
  int pending = argc - 1;
  for (int i = 1; i < argc; ++i) {
    auto query = std::make_unique<Query>();
    Query& q = *query;
    // The item panel's request, as ItemPanel makes it.
    q.request = std::make_unique<ServiceRequest>("slhtpcl1", VersionReplyCeiling, q.replyFileName,
                                                 logtag::ItemVersionReplyFile, logtag::ItemVersionReply, [&] {
                                                   q.done = true;
                                                   if (firstDone == Clock::time_point())
                                                     firstDone = Clock::now();
                                                   if (--pending == 0) platform::Quit();
                                                 });
    queries.push_back(std::move(query));
  }
  started = Clock::now();
  for (int i = 1; i < argc; ++i) queries[static_cast<size_t>(i - 1)]->request->Start(argv[i]);
  platform::RunMainLoop();
  const auto ms = [&](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - started).count();
  };
  const double allDone = ms(Clock::now());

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
  std::printf(
      "%zu queries, %d resumed handshakes; in the process, the first reply %.1f ms and the last %.1f ms "
      "after the first start\n",
      queries.size(), resumed, ms(firstDone), allDone);
  return failed ? 1 : 0;
}
