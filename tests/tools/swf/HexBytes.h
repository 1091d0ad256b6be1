// Hex strings for byte comparisons in the SWF writer tests ("0A FF" <-> bytes).
#ifndef VIREO_TESTS_TOOLS_SWF_HEXBYTES_H
#define VIREO_TESTS_TOOLS_SWF_HEXBYTES_H

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Converts between bytes and spaced, upper-case hex text, so that tests can state expected bytes
// readably; reading ignores whatever is not a hex digit.
inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  // Digits pair up across separators, so "0 A" is 0x0A; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof(buf), i ? " %02X" : "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

#endif
