// The file part of a movie name that may carry a query.
#include "MovieLocation.h"

#include <sys/stat.h>

namespace runner {

namespace {

bool IsFile(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string MovieFileOf(const std::string& movie) {
  if (IsFile(movie)) return movie;
  for (size_t mark = movie.find('?'); mark != std::string::npos; mark = movie.find('?', mark + 1)) {
    std::string file = movie.substr(0, mark);
    if (IsFile(file)) return file;
  }
  return movie;
}

}  // namespace runner
