// The plug-in record of a stage instance and its class entries, and the hook through which the
// engine's construction, destruction, update and method calls reach the owner's callbacks.
#include "extensions/ExtensionHost.h"

#include <string.h>

#include "KXMemory.h"
#include "extensions/ASWrappers.h"

namespace marquee = kx::marquee;

namespace glint {

const char* const ExtensionHost::kPluginName = "VireoMainstage";

ExtensionHost::~ExtensionHost() {
  if (m_plugin != nullptr) FreePluginInfo(m_plugin);
}

void ExtensionHost::ExtensionDummyProc(FnInfo*) {}

bool ExtensionHost::CreatePluginInfo() {
  if (m_plugin != nullptr) return true;
  auto* plugin = static_cast<PluginInfo*>(KX_MALLOC(sizeof(PluginInfo)));
  if (plugin == nullptr) return false;
  // Zeroing leaves the class list null, which RegisterExtensionClass and FreePluginInfo both take
  // as empty.
  memset(plugin, 0, sizeof(PluginInfo));
  plugin->name = kPluginName;
  plugin->release = &FreePluginInfo;
  // FreePluginInfo is static and finds its host again through this pointer.
  plugin->userData = this;
  plugin->hook = &ExtensionHookProc;
  m_plugin = plugin;
  return true;
}

// Also takes a half-built entry: CreateClassInfo zeroes the entry first, so whatever was not yet
// made is null here.
void ExtensionHost::FreeClassInfo(ClassInfo* cls) {
  auto* record = static_cast<ExtensionClassRecord*>(cls->hostRecord);
  KXDelete(record);
  KXMemFree(const_cast<char**>(cls->methodNames));
  KXMemFree(cls->methodKinds);
  KXMemFree(cls->methodCallbacks);
  KXMemFree(cls);
}

ClassInfo* ExtensionHost::CreateClassInfo(const marquee::ASExtensionClassInfo& info) {
  auto* cls = static_cast<ClassInfo*>(KX_MALLOC(sizeof(ClassInfo)));
  if (cls == nullptr) return nullptr;
  memset(cls, 0, sizeof(ClassInfo));
  auto* record = KX_NEW ExtensionClassRecord();
  // Stored before the check, so that FreeClassInfo finds the record on every failure path below.
  cls->hostRecord = record;
  if (record == nullptr || info.GetClassName == nullptr) {
    FreeClassInfo(cls);
    return nullptr;
  }
  record->info = info;
  if (info.GetMethods != nullptr && !info.GetMethods(record->methods)) {
    FreeClassInfo(cls);
    return nullptr;
  }
  uint32_t count = record->methods.GetLength();
  if (count > 0) {
    cls->methodNames = static_cast<const char**>(KX_MALLOC(sizeof(char*) * count));
    cls->methodKinds = static_cast<int32_t*>(KX_MALLOC(sizeof(int32_t) * count));
    cls->methodCallbacks = static_cast<ZI_ExtnCallback*>(KX_MALLOC(sizeof(ZI_ExtnCallback) * count));
    if (cls->methodNames == nullptr || cls->methodKinds == nullptr || cls->methodCallbacks == nullptr) {
      FreeClassInfo(cls);
      return nullptr;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Only the pointers are copied, here and for the class name, so the owner's strings must stay
    // valid as long as the entry is in use.
    cls->methodNames[i] = record->methods[i].name;
    cls->methodKinds[i] = record->methods[i].isStatic != 0 ? ZI_ExtnStaticMethod : ZI_ExtnPrototypeMethod;
    // The callbacks do nothing because the work is done through the plug-in's hook. The three
    // arrays run parallel to record->methods, and RunHook uses the method number as an index into
    // that same list.
    cls->methodCallbacks[i] = &ExtensionDummyProc;
  }
  cls->name = info.GetClassName();
  cls->methodCount = int32_t(count);
  cls->constructor = &ExtensionDummyProc;
  cls->destructor = &ExtensionDummyProc;
  cls->update = &ExtensionDummyProc;
  cls->broadcaster = info.GetBroadcasterFlag != nullptr ? int32_t(info.GetBroadcasterFlag()) : 0;
  return cls;
}

bool ExtensionHost::RegisterExtensionClass(const marquee::ASExtensionClassInfo& info) {
  const char* name = info.GetClassName != nullptr ? info.GetClassName() : nullptr;
  // The filter is asked first, so a refused name creates no plug-in record. A null name is refused
  // there too.
  bool accepted = m_filter.ExtensionClassPassesExtentionFilter(name) && CreatePluginInfo();
  ClassInfo* cls = accepted ? CreateClassInfo(info) : nullptr;
  if (cls == nullptr) {
    // A record made just now for a class that then failed is dropped again, which keeps
    // GetPluginInfo null until a class is accepted. With no classes in it, freeing the block alone
    // is enough. A record that already holds classes stays as it is.
    if (m_plugin != nullptr && m_plugin->classes == nullptr) {
      KXMemFree(m_plugin);
      m_plugin = nullptr;
    }
    return false;
  }
  // New entries go to the front, so the list runs from the last class registered to the first.
  cls->next = m_plugin->classes;
  m_plugin->classes = cls;
  return true;
}

// Called by the engine when it drops the plug-in, or by the host for a record the engine never
// took: either way once.
void ExtensionHost::FreePluginInfo(PluginInfo* plugin) {
  if (plugin == nullptr) return;
  while (ClassInfo* cls = plugin->classes) {
    // The link is moved on before the entry that holds it is freed.
    plugin->classes = cls->next;
    FreeClassInfo(cls);
  }
  auto* host = static_cast<ExtensionHost*>(plugin->userData);
  // Clears the host's pointer, so that its destructor does not free the same record a second time.
  if (host != nullptr && host->m_plugin == plugin) host->m_plugin = nullptr;
  KXMemFree(plugin);
}

void ExtensionHost::Record(ASValueImpl* value) {
  if (m_wrappers != nullptr && !m_wrappers->values.Append(value)) value->Destroy();
}

void ExtensionHost::Record(ASObjectImpl* object) {
  if (m_wrappers != nullptr && !m_wrappers->objects.Append(object)) object->Destroy();
}

// Takes a wrapper off the list of the running hook call, so that DestroyWrappers does not delete
// it as well. Outside a hook call there is no list and nothing to do.
void ExtensionHost::Forget(ASValueImpl* value) {
  if (m_wrappers == nullptr) return;
  for (uint32_t i = 0; i < m_wrappers->values.GetLength(); ++i) {
    if (m_wrappers->values[i] == value) {
      m_wrappers->values.RemoveAt(i);
      return;
    }
  }
}

void ExtensionHost::Forget(ASObjectImpl* object) {
  if (m_wrappers == nullptr) return;
  for (uint32_t i = 0; i < m_wrappers->objects.GetLength(); ++i) {
    if (m_wrappers->objects[i] == object) {
      m_wrappers->objects.RemoveAt(i);
      return;
    }
  }
}

void ExtensionHost::DestroyWrappers(ExtensionWrapperList* list) {
  for (uint32_t i = 0; i < list->values.GetLength(); ++i) KXDelete(list->values[i]);
  for (uint32_t i = 0; i < list->objects.GetLength(); ++i) KXDelete(list->objects[i]);
  list->values.RemoveAll();
  list->objects.RemoveAll();
}

void ExtensionHost::ExtensionHookProc(int32_t kind, ClassInfo* cls, int32_t method, FnInfo* call) {
  auto* host = call != nullptr ? static_cast<ExtensionHost*>(call->pluginData) : nullptr;
  if (host == nullptr || cls == nullptr || cls->hostRecord == nullptr) return;
  // Hook calls can nest when a callback runs script that enters another extension class. Each call
  // keeps its own list on the stack and puts the outer one back, so the inner call's end leaves
  // the outer call's wrappers alive.
  ExtensionWrapperList* saved = host->m_wrappers;
  ExtensionWrapperList list;
  host->m_wrappers = &list;
  host->RunHook(kind, cls, method, call);
  // Put back before the wrappers are destroyed, so a Forget made during their deletion cannot
  // change the list being walked.
  host->m_wrappers = saved;
  DestroyWrappers(&list);
}

void ExtensionHost::RunHook(int32_t kind, ClassInfo* cls, int32_t method, FnInfo* call) {
  const ExtensionClassRecord& record = *static_cast<ExtensionClassRecord*>(cls->hostRecord);
  ExtensionInterface* extension = call->extension;
  // Create records the wrapper in the current list, so ExtensionHookProc must have set m_wrappers
  // before this runs.
  ASObjectImpl* object = ASObjectImpl::Create(extension, this, call->object);
  auto* instance = static_cast<marquee::ASExtensionClass*>(call->instanceData);
  if (kind == ZI_ExtnHookConstruct) {
    ASValueArrayImpl arguments(extension, this, call->argc, call->argv);
    // For a construction the result is the owner's instance pointer itself, not a value cell as it
    // is for a method call.
    if (record.info.Construct != nullptr) call->result = record.info.Construct(m_window, object, &arguments);
  } else if (kind == ZI_ExtnHookDestroy) {
    if (record.info.Destroy != nullptr) record.info.Destroy(m_window, object);
  } else if (kind == ZI_ExtnHookUpdate) {
    if (instance != nullptr) instance->Update(m_window, object);
  } else if (kind == ZI_ExtnHookMethod) {
    // Guards the index into the owner's method list; an unknown number ends the call without
    // touching the result.
    if (method < 0 || uint32_t(method) >= record.methods.GetLength()) return;
    const marquee::ASExtensionClass::Method& entry = record.methods[uint32_t(method)];
    ASValueArrayImpl arguments(extension, this, call->argc, call->argv);
    // The result cell belongs to the engine, so the wrapper is made with owns false and does not
    // free it.
    ASValueImpl result(extension, this, static_cast<ExtensionValue*>(call->result), false);
    // The flag tells which member of the union was filled in, so only that one may be read. A
    // static method runs without an instance; a member call needs one and is skipped when it is
    // null.
    if (entry.isStatic != 0) {
      if (entry.function != nullptr) entry.function(m_window, object, &arguments, &result);
    } else if (instance != nullptr && entry.member != nullptr) {
      (instance->*entry.member)(m_window, object, &arguments, &result);
    }
  }
}

}  // namespace glint
