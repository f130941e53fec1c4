#pragma once
// Base classes of the downloader's components: work events (progress counted
// per work mode, with nesting) and status events. Components keep the
// process-wide socket layer alive while any of them exists.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/AnsiString.h"

enum class TBlkWorkMode { wmRead, wmWrite };

enum class TBlkStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText
};

class TBlkComponent;

using TBlkWorkBeginEvent =
    std::function<void(TBlkComponent* sender, TBlkWorkMode mode, int64_t workCountMax)>;
using TBlkWorkEvent = std::function<void(TBlkComponent* sender, TBlkWorkMode mode, int64_t workCount)>;
using TBlkWorkEndEvent = std::function<void(TBlkComponent* sender, TBlkWorkMode mode)>;
using TBlkStatusEvent = std::function<void(TBlkComponent* sender, TBlkStatus status, const AnsiString& text)>;
using TBlkNotifyEvent = std::function<void(TBlkComponent* sender)>;

class TBlkBaseComponent {
 public:
  TBlkBaseComponent() = default;
  virtual ~TBlkBaseComponent() = default;
  TBlkBaseComponent(const TBlkBaseComponent&) = delete;
  TBlkBaseComponent& operator=(const TBlkBaseComponent&) = delete;
};

class TBlkComponent : public TBlkBaseComponent {
 public:
  // The first component starts the socket layer (raises
  // EBlkStackInitializationFailed when it cannot), the last one stops it.
  TBlkComponent();
  ~TBlkComponent() override;

  // Number of live components (for tests of the socket layer's lifetime).
  static int InstanceCount();

  TBlkWorkBeginEvent OnWorkBegin;
  TBlkWorkEvent OnWork;
  TBlkWorkEndEvent OnWorkEnd;
  TBlkStatusEvent OnStatus;

  // Raises the nesting level; at level 1 stores the maximum, resets the
  // running count and fires OnWorkBegin.
  void StartWork(TBlkWorkMode mode, int64_t workCountMax);
  // Inside a work: adds n to the running count and fires OnWork.
  void AddWork(TBlkWorkMode mode, int64_t n);
  // At level 1 fires OnWorkEnd; lowers the level.
  void FinishWork(TBlkWorkMode mode);

  // Fires OnStatus with the status's text ("%s" filled with arg).
  void DoStatus(TBlkStatus status, const AnsiString& arg = "");
  static AnsiString StatusText(TBlkStatus status, const AnsiString& arg);

 private:
  struct WorkState {
    int64_t count = 0;
    int64_t max = 0;
    int32_t level = 0;
  };
  WorkState& Work(TBlkWorkMode mode) { return work_[mode == TBlkWorkMode::wmRead ? 0 : 1]; }
  WorkState work_[2];
};
