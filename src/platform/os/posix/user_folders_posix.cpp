#include <cstdlib>
#include <string>

#include "platform/os/user_folders.h"

std::string UserAppDataFolder() {
  std::string folder;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
    folder = data_home;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    folder = std::string(home) + "/.local/share";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
