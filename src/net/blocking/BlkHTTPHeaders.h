#pragma once
// The request and reply of the blocking HTTP client: header fields, and the
// raw header lists built from them or read into them.
#include <cstdint>
#include <vector>

#include "net/blocking/BlkHeaderList.h"

class TBlkStream;

class TBlkEntityHeaderInfo {
 public:
  AnsiString CacheControl;
  AnsiString Connection;
  AnsiString ContentEncoding;
  AnsiString ContentLanguage;
  int64_t ContentLength = -1;
  int64_t ContentRangeStart = 0;
  int64_t ContentRangeEnd = 0;
  AnsiString ContentType;
  AnsiString ContentVersion;
  AnsiString Pragma;
  TBlkHeaderList CustomHeaders;
  TBlkHeaderList RawHeaders;
};

class TBlkRequestHeaderInfo : public TBlkEntityHeaderInfo {
 public:
  TBlkRequestHeaderInfo();
  AnsiString Accept = "text/html, */*";
  AnsiString AcceptCharSet;
  AnsiString AcceptEncoding;
  AnsiString AcceptLanguage;
  AnsiString From;
  AnsiString Referer;
  AnsiString UserAgent = "Mozilla/3.0 (compatible; Blk Library)";
  AnsiString Host;
  AnsiString Username;
  AnsiString Password;
  // Sent as "If-Range" after the Range line, so a range is served only of
  // the same version of the document.
  AnsiString IfRange;
  bool BasicAuthentication = false;

  // Fills RawHeaders from the fields in the order they are sent; only
  // fields with a value.
  void SetHeaders();
};

// Base64 of text, as Basic authorization writes user ":" password.
AnsiString BlkBase64(const AnsiString& text);

// The proxy a client sends its requests through (ProxyParams). Empty
// ProxyServer: none, the requests go straight to the URL's host.
struct TBlkProxyConnectionInfo {
  AnsiString ProxyServer;
  int32_t ProxyPort = 0;
  AnsiString ProxyUsername;
  AnsiString ProxyPassword;
  // Sends "Proxy-Authorization: Basic ..." with the user and password.
  bool BasicAuthentication = false;
};

class TBlkHTTPRequest : public TBlkRequestHeaderInfo {
 public:
  AnsiString URL;  // the request target being prepared (a full URL at first)
  AnsiString Method = "GET";
};

class TBlkResponseHeaderInfo : public TBlkEntityHeaderInfo {
 public:
  AnsiString Location;
  AnsiString Server;
  AnsiString ProxyConnection;
  std::vector<AnsiString> WWWAuthenticate;
  std::vector<AnsiString> ProxyAuthenticate;
  // Every Transfer-Encoding line, joined with ", ".
  AnsiString TransferEncoding;
  // The body comes in chunks; any Content-Length is then ignored (-1).
  bool Chunked = false;
  // Why the body cannot be read ("" when it can): codings we cannot decode,
  // Content-Length values that disagree.
  AnsiString FramingError;
  bool HasContentLength() const { return ContentLength >= 0; }

  // Takes the field values out of RawHeaders. Raises EConvertError for a
  // Content-Range whose start or end is not a number; a body that cannot be
  // framed is only recorded in FramingError, so an error reply's status
  // still counts.
  void ProcessHeaders();

 private:
  void TakeTransferEncoding();
  void TakeContentLength();
};

class TBlkHTTPResponse : public TBlkResponseHeaderInfo {
 public:
  AnsiString ResponseText;  // the status line as received
  // Status code from the status line; -1 when it does not read as one.
  int32_t ResponseCode() const;
  TBlkStream* ContentStream = nullptr;
};
