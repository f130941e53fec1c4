#pragma once
// A fresh temporary folder that is also the current directory for the test's
// duration; removed with everything in it afterwards.
#include <string>

namespace testsupport {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }  // host path
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previousDir_;
};

}  // namespace testsupport
