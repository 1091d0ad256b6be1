// A small JSON reader for the tests that compare with what Debian's tools print (ffprobe's
// JSON output): objects, arrays, strings, numbers, true, false and null.
#ifndef VIREO_TESTS_SUPPORT_JSONVALUE_H
#define VIREO_TESTS_SUPPORT_JSONVALUE_H

#include <map>
#include <string>
#include <vector>

struct JsonValue {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<JsonValue> elements;
  std::map<std::string, JsonValue> members;

  bool Has(const std::string& name) const { return members.count(name) != 0; }
  const JsonValue& operator[](const std::string& name) const;
  // A number, or a string holding one (ffprobe prints some numbers as strings).
  double AsNumber() const;
};

// False when the text is not one JSON value.
bool ParseJson(const std::string& text, JsonValue* out);
// Reads and parses a file; false when either fails.
bool ReadJsonFile(const std::string& path, JsonValue* out);

#endif
