#pragma once
// A dialog seam that records every message box and answers folder pickers
// from a queue. Installed for its lifetime.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/Dialogs.h"

namespace testsupport {

struct RecordedMessage {
  std::string text;     // ANSI
  std::string caption;  // ANSI
};

class RecordingDialogs : public platform::DialogSeam {
 public:
  RecordingDialogs() { platform::SetDialogSeam(this); }
  ~RecordingDialogs() override { platform::SetDialogSeam(nullptr); }

  void MessageBox(const std::string& text, const std::string& caption) override {
    messages.push_back({text, caption});
  }
  std::optional<std::string> BrowseForFolder(const std::string& title,
                                             const std::string& startFolder) override {
    pickerTitles.push_back(title);
    pickerStartFolders.push_back(startFolder);
    if (folderAnswers.empty()) return std::nullopt;
    auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
  }

  std::vector<RecordedMessage> messages;
  std::vector<std::string> pickerTitles;
  std::vector<std::string> pickerStartFolders;
  std::deque<std::optional<std::string>> folderAnswers;
};

}  // namespace testsupport
