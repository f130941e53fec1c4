#pragma once
// The fixture of tests of the program's windows and flows: a fresh
// application state, a temporary working folder that also stands for drive D:,
// and the environment and the error handler put back afterwards.
#include <gtest/gtest.h>

#include "core/ApplicationState.h"
#include "platform/ErrorHandler.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace testsupport {

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    AppState() = ApplicationState{};
    environment.Set("FENWIX_DRIVE_D", dir.Path());
  }
  ~ProgramTest() override { platform::SetUnhandledErrorHandler(nullptr); }

  TempFolder dir;
  ScopedEnvironment environment;
};

}  // namespace testsupport
