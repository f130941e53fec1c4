#pragma once
// The fixture of tests of the program's windows and flows: a temporary
// working folder that also stands for drive D:, the program's state as the
// main window would own it (a catalogue, settings that report its text, the
// list's download flag), and the environment and the error handler put back
// afterwards. Environment changes go through `environment`.
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "core/Settings.h"
#include "panels/DownloadActivity.h"
#include "platform/ErrorHandler.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace testsupport {

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { environment.Set("FENWIX_DRIVE_D", dir.Path()); }
  ~ProgramTest() override { platform::SetUnhandledErrorHandler(nullptr); }

  TempFolder dir;
  ScopedEnvironment environment;
  Catalogue catalogue;
  Settings settings{catalogue.Text};
  DownloadActivity downloads;
};

}  // namespace testsupport
