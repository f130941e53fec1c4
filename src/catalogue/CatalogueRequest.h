#pragma once
// The catalogue request of a first start of the day: the catalogue comes from
// the service, is decoded into CatalogueText and kept in the cache.
#include "core/ServiceClient.h"
#include "platform/Exception.h"

class CatalogueRequest {
 public:
  // replyFileName: the cell that is told the reply's file name (the main
  // window's, which the version check shares).
  explicit CatalogueRequest(AnsiString& replyFileName);
  CatalogueRequest(const CatalogueRequest&) = delete;
  CatalogueRequest& operator=(const CatalogueRequest&) = delete;

  // Starts the request and returns; the reply fills AppState().CatalogueText
  // and the cache, or "获取下载信息失败" is shown when none arrived. Raises
  // EHttpException while a request still runs.
  void Start();

  net::TSslHttpClient& Client() { return request_.Client(); }

 private:
  void RequestDone();

  ServiceRequest request_;
};
