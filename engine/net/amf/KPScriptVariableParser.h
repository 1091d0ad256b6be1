// AMF0 (Action Message Format 0) to and from script values, one routine per marker that
// writes or reads depending on how the parser was made. The streaming client, remoting,
// LocalConnection, shared objects and the NetStream readers carry script values through it.
// Input is untrusted: nesting is bounded, counts are checked against the bytes left, and a
// failed read leaves the caller's value as it was, with the parser's error set.
#ifndef VIREO_NET_KPSCRIPTVARIABLEPARSER_H
#define VIREO_NET_KPSCRIPTVARIABLEPARSER_H

#include "net/amf/KPDataParser.h"

#include <cstddef>
#include <cstdint>

class Allocator;
class ScriptAtom;
class ScriptObject;
class ScriptOperations;
class ScriptRuntime;
class ScriptVariable;
class SecurityContext;

// What the data section of a local shared object needs of the shared object.
struct ClientSharedObject {
  // Flag bit 2: every sync byte is written as 0 and none read marks the list for a flush.
  static constexpr uint32_t kFlagNoSync = 0x4;

  // The shared object's script object; its "data" member holds the data object.
  ScriptObject* object = nullptr;
  uint32_t dataWord = 0;
  uint32_t flags = 0;
  // The context the section is read under (null: the running one).
  SecurityContext* context = nullptr;
  // Set by a read when a member asks for the shared-object list to be flushed.
  bool listNeedsFlush = false;
  // A member's own sync byte, and storing it; without them the byte is 0 and not kept.
  uint8_t (*syncByteOf)(ClientSharedObject* sharedObject, ScriptVariable* member) = nullptr;
  void (*setSyncByte)(ClientSharedObject* sharedObject, ScriptVariable* member, uint8_t value) = nullptr;
  void* owner = nullptr;
};

class KPScriptVariableParser {
 public:
  // Containers (objects, typed objects, arrays) a value may be nested in.
  static constexpr int kMaxDepth = 256;
  // The reference table grows by this many entries.
  static constexpr uint32_t kTableGrowth = 1024;

  // A reader over caller bytes.
  KPScriptVariableParser(const uint8_t* bytes, uint32_t length, ScriptOperations* player, bool strictArrays);
  // A writer; the bytes are parser.buffer, parser.position of them.
  KPScriptVariableParser(ScriptOperations* player, bool strictArrays);
  ~KPScriptVariableParser();

  // One value, marker and body, no name. Each returns the marker processed; with reset the
  // reference table is emptied afterwards, else references stay valid for the next value.
  int PutAnonymousVar(ScriptAtom* variable, bool reset);
  int GetAnonymousVar(ScriptAtom* variable, bool reset);
  // A member: u16 name and a marked value. GetVar hands the name over (a heap string the
  // caller frees with AllocatorFree), or null when nothing was read.
  int PutVar(const char* name, ScriptAtom* variable, bool reset);
  int GetVar(char** name, ScriptAtom* variable, bool reset);

  // The data section of a local shared object; Put returns whether any member was written.
  bool PutClientSharedObject(ClientSharedObject* sharedObject, bool reset);
  void GetClientSharedObject(ClientSharedObject* sharedObject, uint32_t end, bool reset);

  // An array with an enumerable, non-function own member whose name is not all digits.
  bool IsECMAArray(const ScriptAtom& variable) const;
  void ResetObjectTable();
  bool Failed() const { return parser.error != 0; }
  uint32_t ObjectCount() const { return objectCount; }

  KPDataParser parser;
  ScriptOperations* player;
  bool strictArrays;

 private:
  bool Writing() const { return parser.ownsBuffer != 0; }
  void Fail();
  void LogReadFailure();
  void PutByte(uint8_t value);
  void PutWord(uint16_t value);
  void PutDWord(uint32_t value);
  void PutDouble(double value);
  void PutBytes(const char* text, size_t length, int kind);

  int ChooseMarker(const ScriptAtom& value);
  // The value with its marker, at the given nesting depth.
  int Value(ScriptAtom* value, int depth);
  void Number(ScriptAtom* value);
  void Boolean(ScriptAtom* value);
  void String(ScriptAtom* value, int marker);
  void Reference(ScriptAtom* value);
  void Object(ScriptAtom* value, int marker, int depth);
  void StrictArray(ScriptAtom* value, int depth);
  void Date(ScriptAtom* value);
  void XMLDocument(ScriptAtom* value);
  // The members of an object, an ECMA array or a typed object, and the end record.
  void PutMembers(ScriptObject* object, int depth);
  void GetMembers(ScriptObject* object, int depth);
  bool EnterObject(ScriptObject* object);
  bool NewObjectOf(ScriptAtom* value, const char* className);
  bool ConstructGlobal(const char* className, const ScriptAtom& argument, ScriptAtom* out);
  ScriptObject* ClassOfTypedObject(ScriptObject* object, const char** name);
  ScriptVariable* FindInChain(ScriptObject* object, const char* name);
  int16_t TimeZoneOffset();
  bool NumericName(const char* name) const;
  bool Enumerable(const ScriptVariable* slot) const;

  ScriptRuntime* runtime;
  Allocator* heap;
  ScriptObject** objects = nullptr;
  uint32_t objectCount = 0;
  uint32_t objectCapacity = 0;
  // What the dispatcher was at when a read failed, for the one log line.
  int lastMarker = -1;
  bool logged = false;
  // For a writer's string values: the 8-bit text the marker was chosen from.
  char* pendingText = nullptr;
  size_t pendingLength = 0;

  KPScriptVariableParser(const KPScriptVariableParser&) = delete;
  KPScriptVariableParser& operator=(const KPScriptVariableParser&) = delete;
};

#endif
