// Entry of every test program: a headless application object, so that the
// event loop, timers and widgets work in tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/qt/Application.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Tests talk to 127.0.0.1 directly unless they set up a proxy themselves.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
  platform::Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
