// Twenty version queries started together, the way the item panels ask the
// version service: one TLS client and one context per query, each with the
// program's settings, all driven by the one event loop.
//
//   bench-tls-queries URL1 [URL2 ...]
//
// Exit status 0 when every query ended with status 200 and a body; 1 with one
// line per failed query on stderr otherwise.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "net/async/HttpClient.h"
#include "net/async/SslContext.h"
#include "net/async/Stream.h"
#include "platform/Application.h"
#include "platform/MessageLoop.h"

namespace {

struct Query {
  net::TSslContext context;
  net::TSslHttpClient client;
  net::TMemoryStream body;
  bool done = false;
  uint16_t error = 0;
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
    // What ConfigureServiceClient and PrepareServiceRequest give every
    // service client of the program.
    q.context.ApplyProgramSettings();
    q.client.ApplyProgramSettings();
    q.client.SetSslContext(&q.context);
    q.client.URL = argv[i];
    q.client.AcceptLanguage = "en, fr";
    q.client.Connection = "Keep-Alive";
    q.context.SslVerifyPeer = false;
    q.client.OnDocBegin = [&q](net::THttpClient* c) { c->ReceiveStream = &q.body; };
    q.client.OnDocEnd = [](net::THttpClient* c) { c->ReceiveStream = nullptr; };
    q.client.OnRequestDone = [&q, &pending](net::THttpClient*, net::THttpRequest, uint16_t error) {
      q.done = true;
      q.error = error;
      if (--pending == 0) platform::Quit();
    };
    queries.push_back(std::move(query));
  }
  for (auto& q : queries) q->client.StartGet();
  platform::RunMainLoop();

  int failed = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const Query& q = *queries[i];
    if (q.done && q.error == 0 && q.client.StatusCode() == 200 && q.body.Size() > 0) continue;
    ++failed;
    std::fprintf(stderr, "%s: error %u, status %d, %lld body bytes\n", argv[i + 1], q.error,
                 q.client.StatusCode(), static_cast<long long>(q.body.Size()));
  }
  return failed ? 1 : 0;
}
