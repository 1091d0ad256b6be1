// The shared load, send, sendAndLoad and decode of XML, LoadVars and style sheets, the
// request headers they send, and the XML tokenising native parseXML builds its tree from.
#ifndef VIREO_CORE_NATIVES_XMLSENDLOAD_H
#define VIREO_CORE_NATIVES_XMLSENDLOAD_H

class Allocator;
class NativeContext;
class NativeInfo;
class ScriptObject;

// A custom request header: name and value, newest first.
struct CustomHeaderNode {
  char* name;
  char* value;
  CustomHeaderNode* next;
};

// Whether a header value or content type may go into a request as it stands: not empty and
// free of control bytes (below 32 and 127), which could start another header line.
bool IsSafeHeaderValue(const char* value);

// Adds (or updates, by name without case) a header whose value is safe and whose name the
// player accepts; copies of both texts go to the front of the list.
void AddHeaderNode(NativeContext* player, Allocator* allocator, CustomHeaderNode** list, const char* name,
                   const char* value);
// The content type (the default unless contentType is safe) followed by "\r\n" lines of the
// headers of the array (name, value, name, value ...), newest first; a "Content-type" header
// replaces the content type. A new text from the allocator, or null.
char* CreateCustomHTTPHeaderString(NativeContext* player, Allocator* allocator, const char* contentType,
                                   ScriptObject* headers);

void XMLSendLoadProc(NativeInfo* info);
void XMLParseProc(NativeInfo* info);

#endif
