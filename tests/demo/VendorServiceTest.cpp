// The demo vendor service against the requests the program sends.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LoopbackClient.h"
#include "platform/formats/Zip.h"
#include "support/TempFolder.h"
#include "vendor/HttpRequest.h"
#include "vendor/VendorServer.h"
#include "vendor/WindowsPrograms.h"

using demotest::LoopbackClient;
using demotest::Response;
using vendor::DemoTool;
using vendor::DemoTools;

namespace {

// The request of the program's asynchronous client (catalogue and versions).
std::string ServiceRequest(const std::string& target, const std::string& connection = "Keep-Alive") {
  // HTTP/1.0 with a Connection header, so the server keeps the connection only because of
  // Keep-Alive. The Host line stays fixed whatever port the test uses.
  return "GET " + target +
         " HTTP/1.0\r\n"
         "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
         "Connection: " +
         connection +
         "\r\n"
         "Accept-Language: en, fr\r\n"
         "User-Agent: Mozilla/4.0 (compatible; AIO; MSIE 4.0)\r\n"
         "Host: 127.0.0.1:443\r\n"
         "Proxy-Connection: Keep-Alive\r\n\r\n";
}

// The request of the program's blocking downloader (archives, installer,
// updater), with extra header lines when given.
std::string DownloadRequest(const std::string& target, const std::string& extraHeaders = "") {
  // HTTP/1.1 keeps the connection open by default. Each extra header line must end in CRLF of its
  // own, since the last CRLF here only ends the head.
  return "GET " + target +
         " HTTP/1.1\r\n"
         "Content-Type: text/html\r\n"
         "Host: 127.0.0.1\r\n"
         "Accept: text/html, */*\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Blk Library)\r\n" +
         extraHeaders + "\r\n";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that contains from is not scanned
  // again. For example, ReplaceAll("aa", "a", "ab") gives "abab".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The program's reading of the envelope: rewritten into {"body":[...]}, then
// each element's values taken by position. Values here hold no escapes, so a
// plain scan is enough.
std::vector<std::vector<std::string>> ItemsByPosition(std::string reply) {
  // The head is rewritten first. The "abc" added next means only a "]\"}" at the very end is
  // turned into the tail. Then backslashes are dropped and each null becomes a quoted blank, and
  // the check confirms the tail ended up last.
  reply = ReplaceAll(reply, "{\"isSuccess\":true,\"msg\":\"[", "{\"body\":[");
  const std::string tail = "],\"iState\":0,\"erryMsg\":\"\"}";
  reply = ReplaceAll(reply + "abc", "]\"}abc", tail);
  reply = ReplaceAll(reply, "\\", "");
  reply = ReplaceAll(reply, "null", "\" \"");
  EXPECT_EQ(reply.rfind(tail), reply.size() - tail.size());

  std::vector<std::vector<std::string>> items;
  size_t at = reply.find("{\"body\":[");
  // A reply that does not start with the rewritten head gives no items.
  if (at != 0) return items;
  at += 9;
  // For each object, each "name":value pair is read. A quoted value runs to the next quote; any
  // other value runs to the next comma or brace. Names are thrown away, and values are kept by
  // position.
  while (at < reply.size() && reply[at] == '{') {
    std::vector<std::string> values;
    ++at;
    while (reply[at] == '"') {
      size_t nameEnd = reply.find('"', at + 1);
      // This step assumes no blank between the closing quote and the colon.
      at = nameEnd + 2;  // past '"' and ':'
      size_t valueEnd;
      if (reply[at] == '"') {
        valueEnd = reply.find('"', at + 1);
        values.push_back(reply.substr(at + 1, valueEnd - at - 1));
        at = valueEnd + 1;
      } else {
        valueEnd = reply.find_first_of(",}", at);
        values.push_back(reply.substr(at, valueEnd - at));
        at = valueEnd;
      }
      if (reply[at] == ',') ++at;
    }
    items.push_back(values);
    at += 1;  // '}'
    if (reply[at] == ',') ++at;
  }
  return items;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::filesystem::path kPictures = std::filesystem::path(FENWIX_SOURCE_DIR) / "res/Res";

// Widens each byte on its own, so it is only right for ASCII paths.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class VendorServiceTest : public ::testing::Test {
 protected:
  void StartServer(vendor::VendorOptions options = {}) {
    // The new server is made before the unique_ptr drops the old one, so for a moment both exist.
    server_ = std::make_unique<vendor::VendorServer>(std::move(options));
    server_->Start();
  }
  void SetUp() override { StartServer(); }

  Response Get(bool tls, const std::string& request) {
    // A fresh connection is used for each call and closed when the client leaves scope after one
    // response.
    LoopbackClient client(tls ? server_->HttpsPort() : server_->HttpPort(), tls);
    client.Send(request);
    return client.Read();
  }

  testsupport::TempFolder folder_;
  std::unique_ptr<vendor::VendorServer> server_;
};

TEST_F(VendorServiceTest, CatalogueReadsAsTheDemoItemsByPosition) {
  Response reply = Get(true, ServiceRequest("/api/BrindleCart/GetVelmorSoft"));
  ASSERT_EQ(reply.status, 200);
  ASSERT_TRUE(reply.complete);
  EXPECT_EQ(reply.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(reply.body.rfind("{\"isSuccess\":true,\"msg\":\"[", 0), 0u);
  EXPECT_EQ(reply.body.substr(reply.body.size() - 3), "]\"}");

  const auto items = ItemsByPosition(reply.body);
  ASSERT_EQ(items.size(), DemoTools().size());
  // The download base in each item uses the plain HTTP port, though the catalogue itself came over
  // TLS.
  const std::string host = "http://127.0.0.1:" + std::to_string(server_->HttpPort());
  bool tessaline = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const DemoTool& tool = DemoTools()[i];
    // Positions used: 1 is the name, 2 the key, 6 the download folder URL, 7 the icon's PNG name
    // and 8 the description.
    ASSERT_GE(items[i].size(), 9u);
    EXPECT_EQ(items[i][1], tool.name);
    EXPECT_EQ(items[i][2], tool.key);
    EXPECT_EQ(items[i][6], host + "/soft/" + tool.key + "/");
    EXPECT_EQ(items[i][7], tool.icon + ".png");
    // The program shows the JPEG of that name from its pictures.
    EXPECT_TRUE(std::filesystem::exists(kPictures / "icon" / (tool.icon + ".jpg"))) << tool.icon;
    EXPECT_EQ(items[i][8], tool.description);
    EXPECT_FALSE(tool.description.empty());
    tessaline = tessaline || tool.name == "Tessaline";
  }
  EXPECT_TRUE(tessaline);
}

TEST_F(VendorServiceTest, VersionServiceAnswersQuotedVersionsOnOneConnection) {
  // One TLS connection for every request. Keep-Alive holds it open across HTTP/1.0 requests, and a
  // 404 for an unknown key does not close it. Only the final "close" request makes the server
  // close after answering.
  LoopbackClient client(server_->HttpsPort(), true);
  client.Send(ServiceRequest("/api/brindlecart/GetVersion?key=fenwix"));
  Response own = client.Read();
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.body, "\"1.0.0.1\"");
  EXPECT_EQ(own.headers["connection"], "keep-alive");
  for (const DemoTool& tool : DemoTools()) {
    client.Send(ServiceRequest("/api/brindlecart/GetVersion?key=" + tool.key));
    EXPECT_EQ(client.Read().body, "\"" + tool.version + "\"") << tool.key;
  }
  client.Send(ServiceRequest("/api/brindlecart/GetVersion?key=nosuchtool"));
  EXPECT_EQ(client.Read().status, 404);
  client.Send(ServiceRequest("/api/brindlecart/GetVersion?key=fenwix", "close"));
  Response last = client.Read();
  EXPECT_EQ(last.body, "\"1.0.0.1\"");
  EXPECT_EQ(last.headers["connection"], "close");
  EXPECT_TRUE(client.PeerCloses());
}

// The certificate a client is given to trust (FENWIX_CA_FILE in the demo)
// is the one served, and it names both loopback hosts.
TEST_F(VendorServiceTest, HttpsCertificateVerifiesForTheLoopbackHosts) {
  const std::string pem = server_->CertificatePem();
  // The constructor throws if verification fails, so getting to Send shows that the served
  // certificate is trusted.
  LoopbackClient verified(server_->HttpsPort(), true, pem);  // throws when verification fails
  verified.Send(ServiceRequest("/api/brindlecart/GetVersion?key=fenwix"));
  EXPECT_EQ(verified.Read().status, 200);

  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  // Besides the IP checked during the handshake, the certificate must also match the host name
  // localhost.
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  X509_free(cert);

  vendor::VendorServer other{vendor::VendorOptions{}};
  other.Start();
  // The second server's certificate is not the one served on the first server's port, so a client
  // trusting only it must fail the handshake.
  EXPECT_THROW(LoopbackClient(server_->HttpsPort(), true, other.CertificatePem()), std::runtime_error);
}

TEST_F(VendorServiceTest, EveryArchiveUnpacksToItsStartableProgram) {
  // Every archive comes over one plain kept-alive connection, in catalogue order.
  LoopbackClient client(server_->HttpPort(), false);
  int windowsPrograms = 0;
  for (const DemoTool& tool : DemoTools()) {
    SCOPED_TRACE(tool.key);
    client.Send(DownloadRequest("/soft/" + tool.key + "/" + vendor::ArchiveNameOf(tool)));
    Response reply = client.Read();
    ASSERT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.complete);
    // The check is for at least 300 KiB.
    EXPECT_GE(reply.body.size(), 300u * 1024);

    const std::string archive = folder_.File(tool.key + ".zip");
    const std::string target = folder_.File(tool.key);
    WriteFile(archive, reply.body);
    ASSERT_NO_THROW(platform::ExtractZipFile(Wide(archive), Wide(target)));
    const std::string program =
        target + "/" + (tool.name == "Tessaline" ? std::string("Tessaline商家版.exe") : tool.name + ".exe");
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    if (tool.windowsProgram) {
      // Runs under Wine: the wine tests start it.
      EXPECT_EQ(ReadFile(program), vendor::WindowsStartMarker());
      EXPECT_EQ(ReadFile(program).rfind("MZ", 0), 0u);
      windowsPrograms++;
      continue;
    }

    // Started from another folder, like the program does: the marker goes
    // into the folder the environment names.
    const std::string markers = folder_.File("markers");
    // std::system gives 0 only when the shell and the program both exit with 0. The paths are
    // quoted for the shell.
    ASSERT_EQ(std::system(("FENWIX_DEMO_MARKERS='" + markers + "' '" + program + "'").c_str()), 0);
    EXPECT_NE(ReadFile(markers + "/started-" + tool.name + ".txt").find("tool: " + tool.name),
              std::string::npos);
  }
  EXPECT_EQ(windowsPrograms, 1);
}

TEST_F(VendorServiceTest, InstallerRegistersTheRuntimeOnceAndUpdaterRecordsItsArguments) {
  Response installer = Get(false, DownloadRequest("/down/dotnet.exe"));
  ASSERT_EQ(installer.status, 200);
  ASSERT_TRUE(installer.complete);
  EXPECT_GT(installer.body.size(), 1000u * 1024);  // large enough to show progress
  WriteFile(folder_.File("dotnet.exe"), installer.body);
  ::chmod(folder_.File("dotnet.exe").c_str(), 0755);
  // The relative ./dotnet.exe only finds the file written above when the current directory is
  // folder_'s.
  const std::string run =
      "WINEPREFIX='" + folder_.File("prefix") + "' FENWIX_DEMO_INSTALL_SECONDS=0 ./dotnet.exe";
  ASSERT_EQ(std::system(run.c_str()), 0);
  // The installer runs twice in the same prefix, so the check on the section below shows that the
  // second run added no copy.
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::string registry = ReadFile(folder_.File("prefix/system.reg"));
  EXPECT_EQ(registry.rfind("WINE REGISTRY Version 2\n", 0), 0u);
  EXPECT_NE(registry.find("\n#arch=win64\n"), std::string::npos);  // Wine runs 64-bit tools in it
  // Each backslash of the key path is doubled in the file, hence four in the C++ literal.
  const std::string section = "\n[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Full] ";
  ASSERT_NE(registry.find(section), std::string::npos) << registry;
  // When find and rfind agree, the section appears exactly once.
  EXPECT_EQ(registry.find(section), registry.rfind(section));

  Response updater = Get(false, DownloadRequest("/fenwix/AutoUpdate.exe"));
  ASSERT_EQ(updater.status, 200);
  WriteFile(folder_.File("AutoUpdate.exe"), updater.body);
  ::chmod(folder_.File("AutoUpdate.exe").c_str(), 0755);
  ASSERT_EQ(std::system("./AutoUpdate.exe 100002"), 0);
  // The argument must come back as the first line of the file the updater writes.
  EXPECT_EQ(ReadFile(folder_.File("autoupdate-args.txt")).rfind("100002\n", 0), 0u);
}

TEST_F(VendorServiceTest, MisbehaviourOptions) {
  vendor::VendorOptions options;
  // programVersion replaces the version sent for the program's own key. A key in failArchives gets
  // a 500 for its archive. The entry in cutArchives is the one that makes the orderprint download
  // stop short of its Content-Length.
  options.programVersion = "1.0.0.9";
  options.failArchives = {"imagebatch"};
  options.cutArchives = {"订单打印助手"};
  StartServer(options);

  EXPECT_EQ(Get(true, ServiceRequest("/api/brindlecart/GetVersion?key=fenwix")).body, "\"1.0.0.9\"");
  EXPECT_EQ(Get(false, DownloadRequest("/soft/imagebatch/2517.zip")).status, 500);

  LoopbackClient client(server_->HttpPort(), false);
  client.Send(DownloadRequest("/soft/orderprint/1803.zip"));
  Response cut = client.Read();
  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.complete);
  EXPECT_GT(cut.body.size(), 0u);
  EXPECT_LT(cut.body.size(), std::stoul(cut.headers["content-length"]));

  options.failArchives = {"nosuchtool"};
  // An entry that names no tool makes Start throw.
  EXPECT_THROW(vendor::VendorServer(options).Start(), std::runtime_error);
}

TEST_F(VendorServiceTest, DownloadsComeInByteRangesWithValidators) {
  const std::string archive = "/soft/quickreply/1240.zip";
  LoopbackClient client(server_->HttpPort(), false);
  client.Send(DownloadRequest(archive));
  Response whole = client.Read();
  ASSERT_EQ(whole.status, 200);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
  const std::string etag = whole.headers["etag"];
  const std::string modified = whole.headers["last-modified"];
  EXPECT_EQ(etag.front(), '"');
  EXPECT_EQ(etag.back(), '"');
  // 29 characters, as in "Sun, 06 Nov 1994 08:49:37 GMT".
  EXPECT_EQ(modified.size(), 29u);  // "Sun, 06 Nov 1994 08:49:37 GMT"
  EXPECT_EQ(modified.substr(25), " GMT");
  const size_t size = whole.body.size();
  const std::string total = "/" + std::to_string(size);

  const struct {
    std::string headers;
    int status;
    std::string contentRange;
    std::string body;
  } cases[] = {
      {"Range: bytes=1000-\r\n", 206, "bytes 1000-" + std::to_string(size - 1) + total,
       whole.body.substr(1000)},
      {"Range: bytes=0-9\r\n", 206, "bytes 0-9" + total, whole.body.substr(0, 10)},
      {"Range: bytes=-10\r\n", 206,
       "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + total,
       whole.body.substr(size - 10)},
      {"Range: bytes=5-99999999999\r\n", 206, "bytes 5-" + std::to_string(size - 1) + total,
       whole.body.substr(5)},
      {"Range: bytes=" + std::to_string(size) + "-\r\n", 416, "bytes */" + std::to_string(size), ""},
      {"Range: bytes=-0\r\n", 416, "bytes */" + std::to_string(size), ""},
      // Ignored: a range backwards, several ranges, another unit.
      {"Range: bytes=10-5\r\n", 200, "", whole.body},
      {"Range: bytes=0-1,5-6\r\n", 200, "", whole.body},
      {"Range: items=0-1\r\n", 200, "", whole.body},
      // If-Range: the same ETag or date resumes, anything else starts over.
      {"Range: bytes=1000-\r\nIf-Range: " + etag + "\r\n", 206,
       "bytes 1000-" + std::to_string(size - 1) + total, whole.body.substr(1000)},
      {"Range: bytes=1000-\r\nIf-Range: " + modified + "\r\n", 206,
       "bytes 1000-" + std::to_string(size - 1) + total, whole.body.substr(1000)},
      {"Range: bytes=1000-\r\nIf-Range: \"an-older-version\"\r\n", 200, "", whole.body},
      {"Range: bytes=1000-\r\nIf-Range: W/" + etag + "\r\n", 200, "", whole.body},
      {"Range: bytes=1000-\r\nIf-Range: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 200, "", whole.body},
  };
  // All on the one kept-alive connection.
  for (const auto& c : cases) {
    // One connection carries all the cases. That only works if each reply body is exactly its
    // Content-Length, so each Read starts at the next head. A 416 must also send a Content-Length,
    // or complete would be false.
    client.Send(DownloadRequest(archive, c.headers));
    Response reply = client.Read();
    EXPECT_EQ(reply.status, c.status) << c.headers;
    EXPECT_EQ(reply.headers["content-range"], c.contentRange) << c.headers;
    if (c.status != 416) {
      // Compared with == inside EXPECT_TRUE, so a failure does not print the whole archive.
      EXPECT_TRUE(reply.body == c.body) << c.headers;
      EXPECT_EQ(reply.headers["etag"], etag) << c.headers;
    }
    EXPECT_TRUE(reply.complete) << c.headers;
  }
}

TEST_F(VendorServiceTest, ADroppedFirstTransferResumesWithARange) {
  vendor::VendorOptions options;
  // The quickreply entry drops its first transfer after 100000 bytes. The -1 entry is the one that
  // halves the stockalert download, as checked further down.
  options.dropArchives = {{"quickreply", 100000}, {"库存预警", -1}};
  StartServer(options);

  LoopbackClient first(server_->HttpPort(), false);
  first.Send(DownloadRequest("/soft/quickreply/1240.zip"));
  Response cut = first.Read();
  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.body.size(), 100000u);
  EXPECT_TRUE(first.PeerCloses());

  Response rest =
      Get(false, DownloadRequest("/soft/quickreply/1240.zip",
                                 "Range: bytes=100000-\r\nIf-Range: " + cut.headers["etag"] + "\r\n"));
  EXPECT_EQ(rest.status, 206);
  EXPECT_TRUE(rest.complete);
  Response again = Get(false, DownloadRequest("/soft/quickreply/1240.zip"));  // only the first is dropped
  ASSERT_TRUE(again.complete);
  // The cut part and the resumed part together must equal one whole later download.
  EXPECT_TRUE(cut.body + rest.body == again.body);
  EXPECT_EQ(again.headers["etag"], cut.headers["etag"]);
  // Another archive has another ETag.
  EXPECT_NE(Get(false, DownloadRequest("/soft/orderprint/1803.zip")).headers["etag"], cut.headers["etag"]);

  Response half = Get(false, DownloadRequest("/soft/stockalert/1325.zip"));
  EXPECT_FALSE(half.complete);
  // For example, a Content-Length of 307200 leaves 153600 bytes received.
  EXPECT_EQ(half.body.size(), std::stoul(half.headers["content-length"]) / 2);
  EXPECT_TRUE(Get(false, DownloadRequest("/soft/stockalert/1325.zip")).complete);

  options.dropArchives = {{"nosuchtool", -1}};
  EXPECT_THROW(vendor::VendorServer(options).Start(), std::runtime_error);
}

TEST_F(VendorServiceTest, BadRequestsGetAnAnswerAndTheServiceGoesOn) {
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {"BLAH\r\n\r\n", 400},
      {"GET nopath HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {std::string(20000, 'x'), 400},
      {"GET /soft/stockalert/1325.zip HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
      {"POST /soft/stockalert/1325.zip HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 405},
      {"GET /api/BrindleCart/GetVelmorSoft HTTP/1.1\r\n\r\n", 404},  // the catalogue is on the TLS port only
      {"GET /soft/stockalert/9999.zip HTTP/1.1\r\n\r\n", 404},
  };
  for (const auto& c : cases) {
    LoopbackClient client(server_->HttpPort(), false);
    client.Send(c.request);
    EXPECT_EQ(client.Read().status, c.status) << c.request.substr(0, 60);
    // After a 400 or 405 the server closes the connection. A 404 is not checked for closing.
    if (c.status == 400 || c.status == 405) {
      EXPECT_TRUE(client.PeerCloses()) << c.request.substr(0, 60);
    }
  }
  {
    LoopbackClient plainOnTls(server_->HttpsPort(), false);
    // Plain HTTP sent to the TLS port gets no HTTP reply, only a closed connection.
    plainOnTls.Send(DownloadRequest("/api/BrindleCart/GetVelmorSoft"));
    EXPECT_TRUE(plainOnTls.PeerCloses());
  }
  // After all the bad input the plain service still answers normally.
  EXPECT_EQ(Get(false, DownloadRequest("/soft/stockalert/1325.zip")).status, 200);
}

TEST(HttpRequestHead, KeepAliveFollowsVersionAndConnectionHeader) {
  const struct {
    std::string head;
    bool keepAlive;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
      {"GET / HTTP/1.1\nConnection: TE, close\n\n", false},
  };
  // HTTP/1.0 closes unless Connection: Keep-Alive is given. HTTP/1.1 stays open unless a close
  // token appears, in any case and inside a list. Bare LF line ends are accepted too.
  for (const auto& c : cases) {
    vendor::HttpRequest request;
    size_t consumed = 0;
    ASSERT_EQ(vendor::ParseRequestHead(c.head + "GET /next", request, consumed), vendor::ParseResult::Ok)
        << c.head;
    // consumed must stop at the blank line, leaving the following "GET /next" unread.
    EXPECT_EQ(consumed, c.head.size()) << c.head;
    EXPECT_EQ(request.keepAlive, c.keepAlive) << c.head;
  }
}

TEST_F(VendorServiceTest, SlowTransfersAreThrottledAndStopEndsThemAtOnce) {
  vendor::VendorOptions options;
  // The download is throttled at 100 for slowKbps.
  options.slowKbps = 100;
  StartServer(options);

  LoopbackClient client(server_->HttpPort(), false);
  client.Send(DownloadRequest("/soft/stockalert/1325.zip"));
  Response head = client.Read(true);
  ASSERT_EQ(head.status, 200);
  const auto start = std::chrono::steady_clock::now();
  std::string first = client.ReadSome(1024);
  // Reads go on for half a second after the head.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
    first += client.ReadSome(1024);
  // About 50 KB in half a second; unthrottled it would be the whole 300 KB.
  EXPECT_LT(first.size(), 150u * 1024);

  const auto stopping = std::chrono::steady_clock::now();
  server_->Stop();
  // Stop must end the throttled transfer within 2 s, not wait for it to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
  // Drains whatever arrived before the stop, so PeerCloses sees the close itself and not leftover
  // bytes.
  client.ReadSome(1 << 20);
  EXPECT_TRUE(client.PeerCloses());
}

}  // namespace
