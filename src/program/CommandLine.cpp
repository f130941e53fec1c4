/*
 * Decides from argv whether the program runs, prints and exits, or refuses a usage error. Each
 * argument is matched against help and version, then against the toolkit's option lists. A
 * recognised toolkit option is skipped, together with its value when it takes one, so the toolkit
 * can read it later. Anything else goes to Refuse, which reports on standard error. Output is
 * printed only after the whole line has been read, so an error anywhere means nothing reaches
 * standard output.
 */
#include "program/CommandLine.h"

#include <jpeglib.h>
#include <openssl/crypto.h>
#include <zip.h>

#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/Deployment.h"

namespace program {

namespace {

// The options QGuiApplication takes itself, with and without a value.
constexpr std::string_view kToolkitOptionsWithValue[] = {"platform",
                                                         "platformpluginpath",
                                                         "platformtheme",
                                                         "plugin",
                                                         "qwindowgeometry",
                                                         "qwindowicon",
                                                         "qwindowtitle",
                                                         "display",
                                                         "geometry",
                                                         "style",
                                                         "stylesheet",
                                                         "session",
                                                         "name",
                                                         "title",
                                                         "visual"};
constexpr std::string_view kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// "-name", "--name", and "--name=value" forms; returns the bare name.
std::string_view OptionName(std::string_view arg, bool& hasInlineValue) {
  // One dash is dropped for "-name" and two for "--name". For example, "--style=fusion" becomes
  // "style=fusion"; the '=' sits at 5, so the name is "style" and hasInlineValue is true. The
  // caller guarantees at least two characters.
  arg.remove_prefix(arg.size() > 1 && arg[1] == '-' ? 2 : 1);
  const size_t equals = arg.find('=');
  hasInlineValue = equals != std::string_view::npos;
  return arg.substr(0, equals);
}

template <size_t N>
bool OneOf(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view candidate : names)
    if (name == candidate) return true;
  return false;
}

CommandLineOutcome Refuse(const char* program, const std::string& what) {
  // The hint names the same program as the error line, and ExitUsage leads the caller to exit 2.
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, what.c_str(), program);
  return CommandLineOutcome::ExitUsage;
}

}  // namespace

std::string UsageText() {
  return "Usage: fenwix [OPTION]...\n"
         "Download, keep current and start Orvane's tools.\n"
         "\n"
         "  -h, --help       show this help and exit\n"
         "  -v, --version    show the program's and its libraries' versions and exit\n"
         "\n"
         "Without options the program opens its window. It keeps its settings,\n"
         "catalogue cache and run log in its working folder: the current folder, or\n"
         "$XDG_DATA_HOME/fenwix (~/.local/share/fenwix) when installed. A second start\n"
         "brings the running window forward instead.\n"
         "\n"
         "Environment: FENWIX_VERSION_HOST, FENWIX_CATALOGUE_HOST, FENWIX_DOWNLOAD_HOST,\n"
         "FENWIX_HOMEPAGE_HOST, FENWIX_DRIVE_<LETTER>, FENWIX_CODEPAGE, FENWIX_CA_FILE,\n"
         "WINEPREFIX; see fenwix(1).\n";
}

std::string VersionText() {
  std::string text = "fenwix " + deployment::CompiledVersion() + "\n";
  text += std::string("Qt ") + qVersion() + "\n";
  text += std::string(OpenSSL_version(OPENSSL_VERSION)) + "\n";
  text += std::string("libzip ") + zip_libzip_version() + "\n";
  // The macro holds major and minor as tens and units: 80 prints "8.0".
  text += "libjpeg API " + std::to_string(JPEG_LIB_VERSION / 10) + "." +
          std::to_string(JPEG_LIB_VERSION % 10) + "\n";
  return text;
}

CommandLineOutcome ReadCommandLine(int argc, char** argv) {
  const char* program = "fenwix";
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      help = true;
      continue;
    }
    if (arg == "-v" || arg == "--version") {
      version = true;
      continue;
    }
    // A lone "-" or any word not starting with '-' is an argument, which the program never takes.
    if (arg.size() < 2 || arg[0] != '-')
      return Refuse(program, "unexpected argument '" + std::string(arg) + "'");
    bool inlineValue = false;
    const std::string_view name = OptionName(arg, inlineValue);
    // A flag written with "=value" is not a flag. "--sync=1" fails both list tests and is refused.
    if (OneOf(name, kToolkitFlags) && !inlineValue) continue;
    if (OneOf(name, kToolkitOptionsWithValue)) {
      // With no '=' the next argv entry is swallowed as the value: "-style fusion" skips "fusion".
      // When the option is last, i reaches argc and the option is refused.
      if (!inlineValue && ++i >= argc)
        return Refuse(program, "option '" + std::string(arg) + "' needs a value");
      continue;
    }
    return Refuse(program, "unrecognized option '" + std::string(arg) + "'");
  }
  if (help) std::fputs(UsageText().c_str(), stdout);
  if (version) std::fputs(VersionText().c_str(), stdout);
  // Asking for both prints both texts, help first, and still exits with success.
  return help || version ? CommandLineOutcome::ExitSuccess : CommandLineOutcome::Run;
}

}  // namespace program
