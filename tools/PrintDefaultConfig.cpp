// REZedadDefaultIni: writes the default configuration file to standard
// output, exactly as the program writes REZedad.ini when the file is missing
// or on "ResetINI" (CR LF line ends, one extra line end after the text).

#include <cstdio>
#include <string>

#include "common/Constants.h"

int main(int argc, char** /*argv*/) {
  if (argc != 1) {
    std::fputs("usage: REZedadDefaultIni > REZedad.ini\n", stderr);
    return 2;
  }
  const std::string text = rr::DefaultConfigText() + "\r\n";
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("REZedadDefaultIni");
    return 1;
  }
  return 0;
}
