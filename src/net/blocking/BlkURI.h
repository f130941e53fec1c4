#pragma once
// URL record: a URL split into scheme, user, host, port, path, document,
// query and fragment. Bytes are kept as given (nothing is decoded).
#include <cstdint>
#include <string>

#include "platform/AnsiString.h"

class TBlkURI {
 public:
  TBlkURI() = default;
  explicit TBlkURI(const AnsiString& uri) { SetURI(uri); }
  // Splits uri into the fields (all fields are replaced).
  void SetURI(const AnsiString& uri);

  AnsiString Protocol;
  AnsiString Username;
  AnsiString Password;
  AnsiString Host;
  AnsiString Port;
  AnsiString Path;      // "/dir/" with both slashes; "/" when a URL has none
  AnsiString Document;  // "file.zip"
  AnsiString Query;     // "?x=1", starting with its separator
  AnsiString Fragment;  // "top", without the "#"

 private:
  void SplitPath(const AnsiString& rest, bool absolute);
};

namespace blk {

// Reads a decimal integer; raises EConvertError "'%s' is not a valid integer value".
int64_t StrToInt(const AnsiString& text);
// Reads a decimal integer (optional sign, blanks around); false when it is not one.
bool TryStrToInt(const AnsiString& text, int64_t& value);
// Applies "." and ".." segments of a path.
AnsiString ResolvePath(const AnsiString& path);

}  // namespace blk
