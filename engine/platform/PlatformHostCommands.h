// The record the script runtime hands to the table-driven host command, and the lookup of
// its command names.
#ifndef VIREO_PLATFORM_PLATFORMHOSTCOMMANDS_H
#define VIREO_PLATFORM_PLATFORMHOSTCOMMANDS_H

#include <cstdint>

class Allocator;
class ScriptThread;

struct HxCmd2Info {
  const char* name = nullptr;
  uint16_t itemCount = 0;
  char** items = nullptr;
  uint32_t resultLength = 0;
  char* resultText = nullptr;  // owned; freed and replaced by commands that produce text
  const char* targetPath = nullptr;
  // The timeline the target path names when the caller resolved it; commands that need it
  // resolve a path left unresolved themselves.
  ScriptThread* target = nullptr;
  ScriptThread* caller = nullptr;
  // Which item names the variable the text result is for; -1 when none. The runtime
  // stores the text there once timelines hold variables.
  int32_t resultVariable = -1;
  // "getcallerinfo" answers two texts: the second goes to the variable named by item
  // secondResultVariable (-1 when none); owned like resultText.
  char* secondResultText = nullptr;
  uint32_t secondResultLength = 0;
  int32_t secondResultVariable = -1;
};

constexpr int kHxCommand2Count = 50;
constexpr int kHxCommand2NameSize = 26;
extern const char gHxCommand2Names[kHxCommand2Count][kHxCommand2NameSize];

// Binary search, ignoring case; 0 to 49, or -1 when the name is not a command.
int FindHxCommand2Id(const char* name);

// "%" and two upper-case hex digits for every byte other than 0-9, A-Z and a-z; and back
// ("%" not followed by two hex digits ends the text there). New strings of the allocator.
char* EscapeString(Allocator* allocator, const char* text);
char* UnescapeString(Allocator* allocator, const char* text);

#endif
