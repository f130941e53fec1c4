#pragma once
// The catalogue request of a first start of the day: the catalogue comes from
// the service, is decoded into the catalogue's text and kept in the cache.
#include "catalogue/Catalogue.h"
#include "core/ServiceClient.h"
#include "core/Settings.h"
#include "platform/Exception.h"

class CatalogueRequest {
 public:
  // replyFileName: the cell that is told the reply's file name (the main
  // window's, which the version check shares). The request goes to the
  // settings' CatalogueUrl; its reply becomes the catalogue's text.
  CatalogueRequest(AnsiString& replyFileName, const Settings& settings, Catalogue& catalogue);
  CatalogueRequest(const CatalogueRequest&) = delete;
  CatalogueRequest& operator=(const CatalogueRequest&) = delete;

  // Starts the request and returns; the reply fills the catalogue's text and
  // the cache, or "获取下载信息失败" is shown when none arrived. Raises
  // EHttpException while a request still runs.
  void Start();

  net::TSslHttpClient& Client() { return request_.Client(); }

 private:
  void RequestDone();

  const Settings& settings_;
  Catalogue& catalogue_;
  ServiceRequest request_;
};
