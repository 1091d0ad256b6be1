// Python programs the tests run as servers (TestServer::StartPython takes their text).
#ifndef VIREO_TESTS_SUPPORT_PYTHONSCRIPT_H
#define VIREO_TESTS_SUPPORT_PYTHONSCRIPT_H

#include <string>

// The text of the Python program at path, after the shared AMF0 codec (support/amf0_codec.py:
// encode() and Reader), which the program uses as its own.
std::string PythonScriptWithAmf0(const std::string& path);

#endif
