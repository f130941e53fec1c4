/*
 * Builds a request's raw header lines from its fields and parses a reply's raw lines back into
 * fields, including how the body is framed. SetHeaders clears and refills RawHeaders, so it must
 * run after the fields are set. ProcessHeaders reads RawHeaders, then runs TakeTransferEncoding
 * before TakeContentLength, because the second step reads Chunked and keeps any FramingError
 * already recorded. BlkBase64 supplies the Basic credentials, and ResponseCode reads the code out
 * of the status line.
 */
#include "net/blocking/BlkHTTPHeaders.h"

#include "net/blocking/BlkURI.h"
#include "platform/AsciiText.h"
#include "platform/Exception.h"

// Encodes three bytes at a time into four digits, then pads a one- or two-byte tail with '='; for
// example, "ab" gives three digits and one '='. Empty text gives "".
AnsiString BlkBase64(const AnsiString& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  AnsiString out;
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    // The bytes go through uint8_t so that values above 127 are not sign-extended into the high
    // bits.
    uint32_t v = (static_cast<uint8_t>(text[i]) << 16) | (static_cast<uint8_t>(text[i + 1]) << 8) |
                 static_cast<uint8_t>(text[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == text.size()) {
    uint32_t v = static_cast<uint8_t>(text[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    uint32_t v = (static_cast<uint8_t>(text[i]) << 16) | (static_cast<uint8_t>(text[i + 1]) << 8);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

TBlkRequestHeaderInfo::TBlkRequestHeaderInfo() { ContentType = "text/html"; }

void TBlkRequestHeaderInfo::SetHeaders() {
  // Clearing first makes each call rebuild the list from the current fields instead of appending
  // to an earlier build.
  RawHeaders.Clear();
  auto add = [this](const char* name, const AnsiString& value) {
    if (!value.empty()) RawHeaders.Add(AnsiString(name) + ": " + value);
  };
  add("Connection", Connection);
  add("Content-Version", ContentVersion);
  add("Content-Encoding", ContentEncoding);
  add("Content-Language", ContentLanguage);
  add("Content-Type", ContentType);
  add("Cache-control", CacheControl);
  add("Pragma", Pragma);
  // Custom lines are copied as they are, between the entity fields and Host, with no check against
  // names already added.
  for (const AnsiString& line : CustomHeaders.Lines()) RawHeaders.Add(line);
  add("Host", Host);
  add("Accept", Accept);
  add("Accept-Charset", AcceptCharSet);
  add("Accept-Encoding", AcceptEncoding);
  add("Accept-Language", AcceptLanguage);
  add("From", From);
  add("Referer", Referer);
  add("User-Agent", UserAgent);
  // An end above zero sends a closed range, and a start alone sends an open one: start 100 with
  // end 0 gives "bytes=100-". When both are zero, no Range is sent.
  if (ContentRangeEnd > 0) {
    add("Range", "bytes=" + std::to_string(ContentRangeStart) + "-" + std::to_string(ContentRangeEnd));
  } else if (ContentRangeStart > 0) {
    add("Range", "bytes=" + std::to_string(ContentRangeStart) + "-");
  }
  // If-Range goes out only together with a Range, and then only when IfRange is not empty.
  if (ContentRangeStart > 0 || ContentRangeEnd > 0) add("If-Range", IfRange);
  if (BasicAuthentication) add("Authorization", "Basic " + BlkBase64(Username + ":" + Password));
}

void TBlkResponseHeaderInfo::ProcessHeaders() {
  const TBlkHeaderList& h = RawHeaders;
  Location = h.Values("Location");
  Server = h.Values("Server");
  ProxyConnection = h.Values("Proxy-Connection");
  // Reset so that a reply without Content-Range does not keep the previous reply's numbers.
  ContentRangeStart = ContentRangeEnd = 0;
  AnsiString range = h.Values("Content-Range");
  if (!range.empty()) {
    // "bytes 0-99/100": start and end must be numbers.
    size_t blank = range.find(' ');
    // "bytes 0-99/100" becomes the span "0-99" (after the blank, before the slash), giving start 0
    // and end 99. With no dash, the end is read from "".
    AnsiString span = blank == AnsiString::npos ? range : range.substr(blank + 1);
    span = span.substr(0, span.find('/'));
    size_t dash = span.find('-');
    ContentRangeStart = blk::StrToInt(span.substr(0, dash));
    ContentRangeEnd = blk::StrToInt(dash == AnsiString::npos ? AnsiString() : span.substr(dash + 1));
  }
  WWWAuthenticate = h.AllValues("WWW-Authenticate");
  ProxyAuthenticate = h.AllValues("Proxy-Authenticate");
  Connection = h.Values("Connection");
  ContentVersion = h.Values("Content-Version");
  ContentEncoding = h.Values("Content-Encoding");
  ContentLanguage = h.Values("Content-Language");
  ContentType = h.Values("Content-Type");
  Pragma = h.Values("Pragma");
  // Cleared before the two framing steps, which fill it only on their own failure, and
  // TakeContentLength only while it is still empty.
  FramingError.clear();
  // The order matters: TakeContentLength reads the Chunked value set here.
  TakeTransferEncoding();
  TakeContentLength();
}

namespace {

// The comma-separated elements of every line named name, trimmed, empty ones left out.
std::vector<AnsiString> ListElements(const TBlkHeaderList& headers, const char* name) {
  std::vector<AnsiString> elements;
  for (const AnsiString& value : headers.AllValues(name)) {
    size_t start = 0;
    // Using "<=" lets a value that ends in a comma, or an empty value, take one last pass; the
    // empty element that results is dropped.
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == AnsiString::npos) comma = value.size();
      AnsiString element = platform::Trim(value.substr(start, comma - start));
      if (!element.empty()) elements.push_back(element);
      start = comma + 1;
    }
  }
  return elements;
}

}  // namespace

void TBlkResponseHeaderInfo::TakeTransferEncoding() {
  TransferEncoding.clear();
  Chunked = false;
  const std::vector<AnsiString> codings = ListElements(RawHeaders, "Transfer-Encoding");
  bool decodable = true;
  for (size_t i = 0; i < codings.size(); ++i) {
    if (!TransferEncoding.empty()) TransferEncoding += ", ";
    TransferEncoding += codings[i];
    // Parameters follow a ';'; identity changes nothing.
    const AnsiString coding = platform::Trim(codings[i].substr(0, codings[i].find(';')));
    // Chunked counts only as the last coding. In "chunked, identity", chunked comes first, so it
    // falls to the else branch and marks the body undecodable.
    if (platform::SameText(coding, "chunked") && i + 1 == codings.size()) {
      Chunked = true;
    } else if (!platform::SameText(coding, "identity")) {
      decodable = false;
    }
  }
  // Only chunked, last, is ours to undo: a body compressed on the way would
  // be saved as the compressed bytes.
  if (!decodable) {
    // Chunked is reset so that a reply such as "gzip, chunked" is not read as chunks.
    Chunked = false;
    FramingError = "Unsupported Transfer-Encoding \"" + TransferEncoding + "\"";
  }
}

void TBlkResponseHeaderInfo::TakeContentLength() {
  ContentLength = -1;
  const std::vector<AnsiString> lengths = ListElements(RawHeaders, "Content-Length");
  // A chunked body ends with its last chunk, whatever length is announced.
  if (lengths.empty() || Chunked) return;
  // The same value repeated is one length; different ones leave the body's
  // end unknown.
  for (const AnsiString& length : lengths) {
    // The values are compared as text, so "10" and "010" count as a conflict.
    if (length != lengths.front()) {
      // An error already recorded from Transfer-Encoding stays as the one reported.
      if (FramingError.empty()) FramingError = "Conflicting Content-Length values";
      return;
    }
  }
  int64_t length;
  // A value that does not parse, or is negative, leaves ContentLength at -1, the same as having no
  // length.
  if (blk::TryStrToInt(lengths.front(), length) && length >= 0) ContentLength = length;
}

int32_t TBlkHTTPResponse::ResponseCode() const {
  size_t blank = ResponseText.find(' ');
  if (blank == AnsiString::npos) return -1;
  // "HTTP/1.1 404 Not Found" leaves "404 Not Found", whose first word, 404, is the code. A number
  // outside int32 gives -1.
  AnsiString rest = platform::Trim(ResponseText.substr(blank + 1));
  int64_t code;
  if (!blk::TryStrToInt(rest.substr(0, rest.find(' ')), code) || code < INT32_MIN || code > INT32_MAX)
    return -1;
  return static_cast<int32_t>(code);
}
