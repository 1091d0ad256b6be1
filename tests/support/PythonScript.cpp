/*
 * Builds one Python program text from the codec lying beside this source file, found through
 * __FILE__, followed by the program at the given path.
 */
#include "support/PythonScript.h"

#include <fstream>
#include <sstream>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string PythonScriptWithAmf0(const std::string& path) {
  const std::string here = __FILE__;
  const std::string codec = here.substr(0, here.find_last_of('/') + 1) + "amf0_codec.py";
  return ReadText(codec) + "\n\n" + ReadText(path);
}
