#include "core/FileDownload.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/ProxySettings.h"
#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkHTTP.h"
#include "net/blocking/BlkStreams.h"
#include "platform/AsciiText.h"
#include "platform/Paths.h"

namespace {

// A name for the transfer's temporary file that no other transfer uses (a
// nested download may run inside this one's message pumping).
AnsiString TemporaryName(const AnsiString& target) {
  static unsigned counter = 0;
  return target + ".part" + std::to_string(++counter);
}

// The validator a range request may name: a strong ETag (a weak one may not
// be used with If-Range), else Last-Modified; "" when there is none.
AnsiString ValidatorOf(const TBlkHeaderList& headers) {
  const AnsiString etag = headers.Values("ETag");
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return headers.Values("Last-Modified");
}

}  // namespace

void DownloadResume::Reset() {
  if (!partFile_.empty()) platform::DeleteFile(partFile_);
  claim_.reset();
  partFile_.clear();
  url_.clear();
  target_.clear();
  offset_ = 0;
  validator_.clear();
}

// One call of DownloadToFile: the request, the reply checks and what the
// attempt leaves in the resume state.
class DownloadAttempt {
 public:
  DownloadAttempt(const AnsiString& url, const AnsiString& target, DownloadResume& state)
      : url_(url), target_(target), state_(state) {}
  void Run(TBlkWorkBeginEvent onWorkBegin, TBlkWorkEvent onWork);

 private:
  void ClaimPartFile();
  // Called with the final reply's headers before its body: positions the
  // file for the body and notes what a later attempt may resume with.
  void AcceptReply(const TBlkHTTPResponse& response, TBlkFileStream& file);
  // After a failure: keeps the partial file for the next attempt when it can
  // be continued, otherwise gives it up.
  void KeepOrGiveUp(std::exception_ptr failure, const TBlkHTTPResponse& response, TBlkFileStream& file);

  const AnsiString url_, target_;
  DownloadResume& state_;
  int64_t requestedFrom_ = 0;  // the Range start sent, 0 for a whole request
  int64_t base_ = 0;           // the bytes in the file before this reply's body
  bool accepted_ = false;      // a reply's body is being written
  bool refused_ = false;       // a reply that does not fit the request
  bool acceptsRanges_ = false;
  AnsiString validator_;
};

void DownloadAttempt::ClaimPartFile() {
  state_.claim_.emplace();
  AnsiString part = TemporaryName(target_);
  while (!state_.claim_->CreateNew(part)) {
    if (!platform::FileExists(part)) {
      state_.claim_.reset();
      throw EFileError("Cannot create file " + part);
    }
    part = TemporaryName(target_);
  }
  state_.partFile_ = part;
  state_.url_ = url_;
  state_.target_ = target_;
}

void DownloadAttempt::AcceptReply(const TBlkHTTPResponse& response, TBlkFileStream& file) {
  const int32_t code = response.ResponseCode();
  if (requestedFrom_ > 0 && code == 206) {
    if (response.ContentRangeStart != requestedFrom_) {
      refused_ = true;
      throw EBlkException("Range reply from byte " + std::to_string(response.ContentRangeStart) +
                          " where byte " + std::to_string(requestedFrom_) + " was asked");
    }
    base_ = requestedFrom_;
  } else {
    // A whole reply, also the answer to a range request whose validator no
    // longer matches: the file starts again.
    if (requestedFrom_ > 0 && code != 200) {
      refused_ = true;
      throw EBlkException("Unexpected reply to a range request: " + response.ResponseText);
    }
    file.SetSize(0);
    file.SetPosition(0);
    base_ = 0;
  }
  accepted_ = true;
  acceptsRanges_ = code == 206 || platform::SameText(response.RawHeaders.Values("Accept-Ranges"), "bytes");
  validator_ = ValidatorOf(response.RawHeaders);
  if (validator_.empty() && code == 206) validator_ = state_.validator_;
}

void DownloadAttempt::KeepOrGiveUp(std::exception_ptr failure, const TBlkHTTPResponse& response,
                                   TBlkFileStream& file) {
  bool keep;
  try {
    std::rethrow_exception(failure);
  } catch (const EBlkMalformedReply&) {
    keep = false;  // what was written of such a body cannot be trusted
  } catch (const EFileError&) {
    keep = false;  // nor what did not reach the disk
  } catch (...) {
    // A reply that was never taken leaves the file as it was; one that does
    // not fit the range asked for, or says none can be served (416), leaves
    // it useless: the next attempt asks for the whole file.
    if (accepted_) {
      keep = acceptsRanges_ && !validator_.empty();
    } else {
      keep = !refused_ && state_.offset_ > 0 && response.ResponseCode() != 416;
    }
  }
  if (keep && accepted_) {
    try {
      file.Flush();
      state_.offset_ = file.Position();
      state_.validator_ = validator_;
    } catch (const Exception&) {
      keep = false;
    }
  }
  if (!keep || state_.offset_ == 0) state_.Reset();
}

void DownloadAttempt::Run(TBlkWorkBeginEvent onWorkBegin, TBlkWorkEvent onWork) {
  if (!state_.partFile_.empty() && (state_.url_ != url_ || state_.target_ != target_)) state_.Reset();
  // A run that was killed left its temporary files; those that a running
  // transfer (nested in this one, of another instance, or kept for the next
  // attempt) claims stay.
  for (const AnsiString& stale : platform::NumberedFilesBeside(target_, ".part"))
    platform::DeleteUnclaimedFile(stale);
  if (state_.partFile_.empty()) ClaimPartFile();
  requestedFrom_ = state_.offset_;
  const AnsiString part = state_.partFile_;
  bool judged = false;  // KeepOrGiveUp has dealt with the failure
  try {
    TBlkFileStream file(platform::ToHostPath(part),
                        requestedFrom_ > 0 ? TBlkFileOpen::Keep : TBlkFileOpen::Replace);
    // A client per transfer, released when it ends whatever the outcome.
    auto http = std::make_unique<TBlkHTTP>();
    if (requestedFrom_ > 0) {
      // A part that lost bytes since (cut by someone else) is no start for a range.
      if (file.Size() < requestedFrom_) requestedFrom_ = state_.offset_ = 0;
      file.SetSize(requestedFrom_);
      file.SetPosition(requestedFrom_);
    }
    // An office network's proxy, from the environment as curl reads it.
    if (const std::optional<ProxyChoice> proxy = ProxyFor(url_)) {
      http->ProxyParams.ProxyServer = proxy->host;
      http->ProxyParams.ProxyPort = static_cast<int32_t>(std::stol(proxy->port));
      http->ProxyParams.ProxyUsername = proxy->user;
      http->ProxyParams.ProxyPassword = proxy->password;
      http->ProxyParams.BasicAuthentication = !proxy->user.empty();
    }
    if (requestedFrom_ > 0) {
      http->Request().ContentRangeStart = requestedFrom_;
      http->Request().IfRange = state_.validator_;
    }
    http->OnHeadersAvailable = [this, &file](TBlkCustomHTTP* sender) {
      AcceptReply(sender->Response(), file);
    };
    // The counts of a continued body include the bytes kept, from its
    // beginning on: a label never goes back to 0.
    if (onWorkBegin) {
      http->OnWorkBegin = [this, onWorkBegin, onWork](TBlkComponent* sender, TBlkWorkMode mode, int64_t max) {
        onWorkBegin(sender, mode, base_ + max);
        if (base_ > 0 && onWork) onWork(sender, mode, base_);
      };
    }
    if (onWork) {
      http->OnWork = [this, onWork](TBlkComponent* sender, TBlkWorkMode mode, int64_t count) {
        onWork(sender, mode, base_ + count);
      };
    }
    try {
      http->Get(url_, file);
      if (http->BodyCutShort()) {
        throw EBlkBodyCutShort("Connection closed after " + std::to_string(file.Position()) + " of " +
                               std::to_string(base_ + http->Response().ContentLength) + " bytes");
      }
      // Every byte is on disk, or its failure raised, before the rename.
      file.Close();
    } catch (...) {
      judged = true;
      KeepOrGiveUp(std::current_exception(), http->Response(), file);
      throw;
    }
  } catch (...) {
    // A file that cannot even be opened is given up.
    if (!judged) state_.Reset();
    throw;
  }
  if (!platform::RenameFile(part, target_)) {
    state_.Reset();
    throw EFileError("Cannot create file " + target_);
  }
  // The file is the target now: nothing is left to delete.
  state_.partFile_.clear();
  state_.Reset();
}

void DownloadToFile(const AnsiString& url, const AnsiString& target, TBlkWorkBeginEvent onWorkBegin,
                    TBlkWorkEvent onWork, DownloadResume* resume) {
  // Without a caller's state the attempt's partial file goes with it.
  DownloadResume single;
  DownloadAttempt(url, target, resume ? *resume : single).Run(std::move(onWorkBegin), std::move(onWork));
}
