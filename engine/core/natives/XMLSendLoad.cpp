// Loading into and sending from XML, LoadVars and style sheet objects: the request they
// queue (URL, method, data, headers, the object that receives the answer), the custom
// header string, and the tokens parseXML builds its tree from.
#include "core/natives/XMLSendLoad.h"

#include "core/CoreHost.h"
#include "core/NativeContext.h"
#include "core/URLRequest.h"
#include "core/natives/NativeMethods.h"
#include "foundation/Allocator.h"
#include "foundation/CStringHelpers.h"
#include "foundation/ChunkMalloc.h"
#include "foundation/GlintString.h"
#include "foundation/OwnedText.h"
#include "foundation/XMLParser.h"
#include "net/security/SecurityContext.h"
#include "script/NativeInfo.h"
#include "script/OwnedAtom.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptOperations.h"
#include "script/ScriptRuntime.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kFormContentType[] = "application/x-www-form-urlencoded";
// ResetLoadState puts these flags on the byte counters, so that they stay out of a script's loop
// over the object's variables and cannot be deleted there.
constexpr uint16_t kBookkeepingSlotFlags = kSlotDontEnum | kSlotDontDelete;

// The enumerators come from the natives table, and XMLSendLoadProc casts a native's userData
// straight to this type. The numbers registered for the natives must therefore stay in step with
// the table's order.
enum class SendLoadMember : uintptr_t { VIREO_NATIVE_ENUMERATORS(VIREO_NATIVES_XML_SEND_LOAD) };

// Frees the node given and everything linked after it; null is an empty list. The next pointer is
// read first because the node is gone by the time the loop moves on.
void FreeHeaderList(CustomHeaderNode* node) {
  while (node) {
    CustomHeaderNode* next = node->next;
    AllocatorFree(node->name);
    AllocatorFree(node->value);
    AllocatorFree(node);
    node = next;
  }
}

// The object's member (prototypes and getters included), as text; empty when undefined.
void MemberText(NativeContext* player, ScriptObject* object, const char* name, GlintString* out) {
  ScriptOperations* ops = player->Scripts().ScriptOps();
  OwnedAtom value(ops->Malloc());
  // Undefined is caught before ToString so that its text form never reaches a request. On a failed
  // lookup out is left as it was, so callers pass a fresh string.
  if (player->Names().GetVariable(object, name, &*value, 0, nullptr) && !value->IsUndefined()) {
    OwnedText text(ops->Malloc(), ops->ToString(*value));
    out->Set(text.OrEmpty());
  }
}

// Gives null both for a missing member and for one that is not an object;
// CreateCustomHTTPHeaderString takes null as no custom headers.
ScriptObject* MemberObject(NativeContext* player, ScriptObject* object, const char* name) {
  OwnedAtom value(player->Scripts().ScriptOps()->Malloc());
  if (!player->Names().GetVariable(object, name, &*value, 0, nullptr) || !value->IsObject()) return nullptr;
  return value->GetScriptObject();
}

// Marks the object that will receive the answer as waiting for it.
void ResetLoadState(ScriptObject* target) {
  target->SetBoolean("loaded", false, 0);
  target->SetNumber("_bytesLoaded", 0, kBookkeepingSlotFlags);
  const ScriptAtom undefined;
  target->SetSlot("_bytesTotal", undefined, false, kBookkeepingSlotFlags);
}

// The text to send: the object's string form, in the host's code page when a movie of
// version 6 or later asks for it (older movies' strings are in the code page already).
char* DataToSend(NativeContext* player, ScriptOperations* ops, const ScriptAtom& self) {
  // The result is a heap string from the main allocator that the caller must free or pass on, and
  // it can be null.
  Allocator* allocator = player->MainAllocator();
  // The object's own toString (an XML tree's text, LoadVars' encoded variables).
  OwnedAtom shown(ops->Malloc());
  ScriptObject* object = self.IsObject() ? self.GetScriptObject() : nullptr;
  // Going through the script method lets an override of toString decide what is sent. A this value
  // that is not an object is converted directly instead.
  if (object) player->Scripts().CallMethodNow(object, "toString", nullptr, 0, &*shown);
  OwnedText text(ops->Malloc(), ops->ToString(object ? *shown : self));
  if (ops->CalcCorePlayerVersion() > 5 && ops->UseCodepage()) {
    // Text the code page cannot hold is not sent in another encoding the server would misread.
    return player->Host()->CodePageFromUTF8(allocator, text.OrEmpty());
  }
  return CreateStr(allocator, text.OrEmpty());
}

// Decodes the query string in the first argument into variables of the this object, and does
// nothing when this is not an object. The caller has already checked that argv[0] exists.
void Decode(NativeInfo* info, NativeContext* player, ScriptOperations* ops) {
  ScriptObject* self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (!self) return;
  OwnedText text(ops->Malloc(), ops->ToString(info->argv[0]));
  const int version = ops->CalcCorePlayerVersion();
  player->Names().DecodeQueryString(self, text.OrEmpty(), version, version > 5, false);
}

}  // namespace

// Null and empty values are refused along with control characters, tab included, so a header
// cannot be given an empty value.
bool IsSafeHeaderValue(const char* value) {
  if (!value || !*value) return false;
  for (const char* at = value; *at; ++at) {
    // Without the unsigned cast, bytes from 128 up would be negative where char is signed, and the
    // test below would refuse all non-ASCII text.
    const unsigned char c = static_cast<unsigned char>(*at);
    if (c < 32 || c == 127) return false;
  }
  return true;
}

void AddHeaderNode(NativeContext* player, Allocator* allocator, CustomHeaderNode** list, const char* name,
                   const char* value) {
  (void)player;
  // A value with a line break in it would add headers of its own choosing.
  if (!IsSafeHeaderValue(value) || !URLRequest::IsValidCustomHeader(name)) return;
  // Names match regardless of case and a later value replaces the earlier one, so a list holds
  // each header once. Setting "X-A" to 1 and then "x-a" to 2 leaves a single "X-A" with value 2.
  for (CustomHeaderNode* node = *list; node; node = node->next) {
    if (strcasecmp(node->name, name) != 0) continue;
    // The copy is made before the old value is freed, so a failed allocation leaves the header
    // with its previous value.
    char* copy = CreateStr(allocator, value);
    if (!copy) return;
    AllocatorFree(node->value);
    node->value = copy;
    return;
  }
  CustomHeaderNode* node = static_cast<CustomHeaderNode*>(AllocatorAlloc(allocator, sizeof(CustomHeaderNode)));
  if (!node) return;
  node->name = CreateStr(allocator, name);
  node->value = CreateStr(allocator, value);
  node->next = *list;
  if (!node->name || !node->value) {
    // FreeHeaderList follows the links, so the half-made node must be cut off first; otherwise it
    // would free the list the caller still holds.
    node->next = nullptr;
    FreeHeaderList(node);
    return;
  }
  *list = node;
}

// Builds the content type's value without its header name, followed by the other headers, each led
// by a line break. With type "text/xml" and an accepted pair "X-A", "1" the result is
// "text/xml\r\nX-A: 1". The caller owns the string; it is null when memory is short.
char* CreateCustomHTTPHeaderString(NativeContext* player, Allocator* allocator, const char* contentType,
                                   ScriptObject* headers) {
  CustomHeaderNode* list = nullptr;
  ScriptOperations* ops = player->Scripts().ScriptOps();
  if (headers && ops) {
    const int length = headers->GetLength();
    // Names and values alternate in the array. A last name without a value is ignored: with length
    // 5, the pairs at 0 and 2 are read and index 4 is not.
    for (int i = 0; i + 1 < length; i += 2) {
      OwnedAtom name(ops->Malloc());
      OwnedAtom value(ops->Malloc());
      headers->GetAt(i, &*name);
      headers->GetAt(i + 1, &*value);
      // A pair with anything but two strings is skipped whole, not converted.
      if (!name->IsString() || !value->IsString()) continue;
      OwnedText nameText(ops->Malloc(), ops->ToString(*name));
      OwnedText valueText(ops->Malloc(), ops->ToString(*value));
      AddHeaderNode(player, allocator, &list, nameText.OrEmpty(), valueText.OrEmpty());
    }
  }
  // The extra lines are gathered apart because a Content-type entry may stand anywhere in the
  // list, while the type has to open the result.
  GlintString lines(allocator, 64, 64);
  const char* type = IsSafeHeaderValue(contentType) ? contentType : kFormContentType;
  for (CustomHeaderNode* node = list; node; node = node->next) {
    if (strcasecmp(node->name, "Content-type") == 0) {
      // A custom Content-type overrides the object's contentType. This only borrows the node's
      // text, so the list must live until the result has been put together.
      type = node->value;
      continue;
    }
    lines.AppendString("\r\n");
    lines.AppendString(node->name);
    lines.AppendString(": ");
    lines.AppendString(node->value);
  }
  GlintString result(allocator, 64, 64);
  result.Set(type);
  result.AppendString(lines.CStr() ? lines.CStr() : "");
  char* text = result.CStr() ? CreateStr(allocator, result.CStr()) : nullptr;
  FreeHeaderList(list);
  return text;
}

void XMLSendLoadProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops) return;
  ChunkMalloc* malloc = ops->Malloc();
  const auto member = static_cast<SendLoadMember>(info->userData);
  const bool needsTarget = member == SendLoadMember::kSendAndLoad;
  // This check covers every member, decode included: one argument is enough except for
  // sendAndLoad, which also needs an object to receive the answer.
  if (info->argc < (needsTarget ? 2 : 1) || (needsTarget && !info->argv[1].IsObject())) {
    info->result.SetBoolean(malloc, false);
    return;
  }
  if (member == SendLoadMember::kDecode) return Decode(info, player, ops);

  Allocator* allocator = player->MainAllocator();
  const int version = ops->CalcCorePlayerVersion();
  OwnedText urlText(ops->Malloc(), ops->ToString(info->argv[0]));
  GlintString url(allocator, 64, 64);
  url.Set(urlText.OrEmpty());
  URLRequest request;
  request.flags = URLRequest::kPost;
  ScriptObject* self = info->thisValue.IsObject() ? info->thisValue.GetScriptObject() : nullptr;
  if (member == SendLoadMember::kSend || member == SendLoadMember::kSendAndLoad) {
    if (info->argc > 2) {
      OwnedText method(ops->Malloc(), ops->ToString(info->argv[2]));
      // The comparison is exact, so "get" or any other method text stays a POST.
      if (std::strcmp(method.OrEmpty(), "GET") == 0) request.flags = URLRequest::kGet;
    }
    char* data = DataToSend(player, ops, info->thisValue);
    if (request.flags == URLRequest::kPost) {
      // For a POST the request keeps the data; for a GET the text is copied into the URL and freed
      // here. Data "a=1" turns "page" into "page?a=1".
      request.postData = data;
      request.postDataLength = data ? uint32_t(std::strlen(data)) : 0;
      if (self) {
        GlintString contentType(allocator, 32, 32);
        MemberText(player, self, "contentType", &contentType);
        request.extra = CreateCustomHTTPHeaderString(player, allocator, contentType.CStr(),
                                                     MemberObject(player, self, "_customHeaders"));
      }
    } else {
      url.AppendChar('?');
      url.AppendString(data ? data : "");
      AllocatorFree(data);
    }
  }
  if (version > 5 && !ops->UseCodepage()) request.flags |= URLRequest::kUtf8Text;
  ScriptObject* target = nullptr;
  if (member == SendLoadMember::kSend) {
    const ScriptAtom* window = info->argc > 1 ? &info->argv[1] : nullptr;
    // No window, undefined or null means the answer has no named target, so target stays unset.
    if (!window || window->IsUndefined() || window->IsNull()) {
      request.flags |= URLRequest::kTargetIsText;
    } else {
      OwnedText name(ops->Malloc(), ops->ToString(*window));
      request.target = CreateStr(allocator, name.OrEmpty());
    }
  } else if (member == SendLoadMember::kLoad) {
    // The assignment replaces the flags, so the POST default set above does not carry over to a
    // plain load.
    request.flags = URLRequest::kVariablesLoad | URLRequest::kTargetIsText;
    target = self;
  } else {
    request.flags |= URLRequest::kVariablesLoad | URLRequest::kTargetIsText;
    target = info->argv[1].GetScriptObject();
  }
  request.url = url.CStr() ? CreateStr(allocator, url.CStr()) : nullptr;
  if (!request.url) {
    // The request may already own post data and headers, which have to be released with it.
    // Failing here, before ResetLoadState, also keeps the target from being marked as waiting for
    // an answer that will not come.
    URLRequest::DeleteURLRequest(allocator, &request);
    info->result.SetBoolean(malloc, false);
    return;
  }
  if (target) {
    ResetLoadState(target);
    // The request outlives this call, so it needs its own reference in case script drops the
    // target meanwhile.
    target->HardAddRef();
    request.scriptObject = target;
  }
  request.securityContext = player->Scripts().CurrentSecurityContext();
  if (request.securityContext) request.securityContext->AddRef();
  // The queue takes the object's reference, or gives it up when it cannot queue.
  player->Requests().Add(&request);
  // True says only that the request was handed to the queue, not that an answer arrived.
  info->result.SetBoolean(malloc, true);
}

// Takes the source text, the array to fill and a flag passed on to the parser. The result is 0
// when the text was read to its end, otherwise the status that stopped it; tokens stored before
// the stop remain in the array.
void XMLParseProc(NativeInfo* info) {
  NativeContext* player = info->context;
  ScriptOperations* ops = player ? player->Scripts().ScriptOps() : nullptr;
  if (!ops || info->argc != 3 || !info->argv[1].IsObject()) return;
  ScriptObject* tokens = info->argv[1].GetScriptObject();
  ChunkMalloc* malloc = ops->Malloc();
  ScriptRuntime* runtime = ops->Runtime();
  const int version = ops->CalcCorePlayerVersion();
  const int codePage = ops->CodePage();
  OwnedText text(ops->Malloc(), ops->ToString(info->argv[0]));
  Allocator* allocator = player->MainAllocator();
  XMLParser parser(allocator);
  parser.StartParse(text.OrEmpty(), version, version >= 6 && ops->UseCodepage(), false, ops->ToBoolean(info->argv[2]),
                    codePage);
  XMLTag tag(allocator);
  int status = 0;
  for (int index = 0;; ++index) {
    const int read = parser.GetNext(&tag);
    if (read == kXMLStatusEnd) break;
    if (read != kXMLStatusOk) {
      status = read;
      break;
    }
    OwnedAtom token(malloc);
    OwnedAtom attributes(malloc);
    if (!token->NewObject(runtime, false) || !attributes->NewObject(runtime, false)) {
      status = kXMLStatusOutOfMemory;
      break;
    }
    ScriptObject* object = token->GetScriptObject();
    ScriptObject* attrs = attributes->GetScriptObject();
    // The attributes and the token's fields are filled in before either atom is stored, since
    // object and attrs are borrowed from those atoms and are not used after the hand-over.
    for (XMLAttr* attr = tag.attributes; attr; attr = attr->next) attrs->SetVariable(attr->name, attr->value, 0);
    object->SetNumber("type", tag.type, 0);
    object->SetVariable("value", tag.name ? tag.name : tag.inlineName, 0);
    object->SetBoolean("empty", tag.emptyElement, 0);
    object->SetSlotThenResetSrc("attrs", *attributes, false, 0);
    // Tokens are stored under decimal keys "0", "1" and so on. The longest 32-bit int takes 11
    // characters and a terminator, so 16 bytes are enough.
    char key[16];
    std::snprintf(key, sizeof key, "%d", index);
    tokens->SetSlotThenResetSrc(key, *token, false, 0);
  }
  info->result.SetNumber(malloc, status);
}
