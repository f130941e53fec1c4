// The start-up stage opens the prerequisite window modally when the runtime
// is missing, and the version check follows only once it has closed.
#include <gtest/gtest.h>

#include <QApplication>

#include "core/Deployment.h"
#include "mainwindow/MainWindow.h"
#include "prerequisite/PrerequisiteFixture.h"
#include "support/WaitFor.h"

using namespace testsupport;
using namespace prerequisitetest;

namespace {

// Adds a refusing catalogue port and a TLS version service to the prerequisite fixture. The
// observer records whether the version check had begun while the window was still at work.
class StartupPrerequisite : public PrerequisiteTest {
 protected:
  // The base SetUp runs first, and the hosts are pointed at the fixture's servers before any
  // window is made. The version service answers with the compiled version, so the check finds
  // nothing to update.
  void SetUp() override {
    PrerequisiteTest::SetUp();
    environment.Set("FENWIX_DOWNLOAD_HOST", server.HostPort());
    environment.Set("FENWIX_CATALOGUE_HOST", closed.HostPort());
    environment.Set("FENWIX_VERSION_HOST", versionService.HostPort());
    versionService.SetScript({step::ReadRequest(),
                              step::Send(HttpResponse("\"" + deployment::CompiledVersion() + "\"")),
                              step::Close()});
    // The version check must not have started while the window still works.
    PrerequisiteWindow::StatusObserver = [this](PrerequisiteWindow* window, const AnsiString& text) {
      // Each status text is logged, modalStatus remembers whether the window was ever modal, and
      // the largest number of version requests seen while it showed status is kept. That number
      // must stay 0.
      events.push_back("status " + text);
      modalStatus = modalStatus || window->isModal();
      versionRequestsDuringWindow = std::max(versionRequestsDuringWindow, versionService.Requests().size());
    };
  }
  // Counts the top-level widgets that are prerequisite windows, so a window still alive after
  // closing would show up here.
  static int PrerequisiteWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += dynamic_cast<PrerequisiteWindow*>(w) != nullptr;
    return n;
  }

  RefusingPort closed;
  ScriptedServer versionService{ScriptedServer::Mode::Tls};
  size_t versionRequestsDuringWindow = 0;
};

TEST_F(StartupPrerequisite, MissingRuntimeRunsTheWindowModallyBeforeTheVersionCheck) {
  // The download server answers the installer request with a shell script that exits 0.
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("#!/bin/sh\nexit 0\n")), step::Close()});
  MainWindow form;
  form.show();
  // The list timer is enabled once the start-up stage has moved past both the prerequisite window
  // and the version check.
  ASSERT_TRUE(WaitFor([&] { return form.ListTimer().Enabled(); }));

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "status " + AnsiText("正在检测.net4.5环境"));
  EXPECT_TRUE(modalStatus);
  EXPECT_EQ(versionRequestsDuringWindow, 0u);
  EXPECT_EQ(versionService.Requests().size(), 1u);
  ASSERT_GE(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /down/dotnet.exe HTTP/1.1\r\n", 0), 0u);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv[0], InstallerPath());
  // The window has closed and been released, the single version request having come only after it.
  EXPECT_EQ(PrerequisiteWindows(), 0);  // released once closed
}

TEST_F(StartupPrerequisite, PresentRuntimeOpensNoWindow) {
  AddRuntimeKey();
  MainWindow form;
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.ListTimer().Enabled(); }));
  EXPECT_TRUE(events.empty());
  // A runtime that is present means no download request and no status event.
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(versionService.Requests().size(), 1u);
}

}  // namespace
