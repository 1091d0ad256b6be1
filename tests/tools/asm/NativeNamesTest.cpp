// The push operands that name natives from the engine's method lists: class ids, indexes and
// the binding names of a run, and the errors of a wrong reference.
#include <gtest/gtest.h>

#include <string>

#include "asm/ActionAsm.h"

namespace {

std::string PushedBytes(const std::string& value) {
  const actionasm::AssembleResult result = actionasm::Assemble("push " + value + "\n");
  if (!result.ok) return "error: " + result.error;
  return std::string(result.bytes.begin() + 3, result.bytes.end());
}

std::string StringPush(const std::string& text) { return std::string(1, '\0') + text + std::string(1, '\0'); }

std::string IntegerPush(uint32_t value) {
  std::string bytes(1, '\x07');
  for (int i = 0; i < 4; ++i) bytes += char((value >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(NativeReferences, AssembleToTheListsValues) {
  const struct {
    const char* reference;
    std::string bytes;
  } cases[] = {
      {"class:NetConnection", IntegerPush(2100)},
      {"index:NetStream.command", IntegerPush(202)},
      {"index:NetStream.getInfo", IntegerPush(343)},
      {"names:NetConnection.connect..", StringPush("6connect,6close,6call,6addHeader")},
      {"names:NetConnection.close..call", StringPush("6close,6call")},
      {"names:NetStream.getInfo", StringPush("10getInfo")},
      {"names:XMLSendLoad.load..sendAndLoad", StringPush("load,send,sendAndLoad")},
      {"names:XMLSendLoad.load", StringPush("load")},
      // A run ends where the indexes stop following on: attachBitmap (25) before tabIndex (200).
      {"names:MovieClip.getSWFVersion..", StringPush("getSWFVersion,8attachBitmap")},
      // Accessors follow on by two.
      {"names:Stage.scaleMode..", StringPush("scaleMode,align,width,height")},
      {"names:MovieClip.cacheAsBitmap..", StringPush("8cacheAsBitmap,8opaqueBackground,8scrollRect")},
  };
  for (const auto& c : cases) EXPECT_EQ(PushedBytes(c.reference), c.bytes) << c.reference;
}

TEST(NativeReferences, WrongReferencesAreErrors) {
  const struct {
    const char* reference;
    const char* message;  // a part of the expected message
  } cases[] = {
      {"class:Nothing", "unknown native class 'Nothing'"},
      {"index:NetStream.fly", "native class NetStream has no entry 'fly'"},
      {"index:NetStream", "native class NetStream has no entry ''"},
      {"names:NetStream.constructor..", "starts at a native bound by number"},
      {"names:Stage.height..displayState", "is not one run"},
      {"names:NetConnection.call..connect", "is not one run"},
      {"names:\"NetStream\"", "expected a native class reference"},
  };
  for (const auto& c : cases) {
    const std::string got = PushedBytes(c.reference);
    EXPECT_NE(got.find(c.message), std::string::npos) << c.reference << " gave " << got;
  }
}

}  // namespace
