// Decodes script data messages (AMF0, with the AMF3 values the engine writes behind the
// switch marker) into a tree the tests can walk by name and index.
#ifndef VIREO_TESTS_SUPPORT_AMFREADER_H
#define VIREO_TESTS_SUPPORT_AMFREADER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AmfValue {
  enum Type {
    kNumber,
    kBoolean,
    kString,
    kObject,
    kNull,
    kUndefined,
    kEcmaArray,
    kStrictArray,
    kByteArray
  } type = kNull;
  double number = 0;
  bool boolean = false;
  std::string text;                                       // strings; byte arrays' bytes
  std::vector<std::pair<std::string, AmfValue>> members;  // objects and ECMA arrays, in order
  std::vector<AmfValue> elements;                         // strict arrays
  uint32_t declaredCount = 0;                             // ECMA arrays

  // The first member of that name; a null value when there is none.
  const AmfValue& operator[](const std::string& name) const;
  const AmfValue& operator[](size_t index) const { return elements.at(index); }
  std::vector<std::string> Names() const;
};

// A message: the optional AMF3 prefix byte 0, the handler name, then the values up to the
// end. False when the bytes do not decode completely.
struct AmfMessage {
  bool amf3Prefix = false;
  std::string name;
  std::vector<AmfValue> values;
};
bool ReadAmfMessage(const uint8_t* bytes, size_t length, AmfMessage* out);

#endif
