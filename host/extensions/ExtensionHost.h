// A stage instance's native script classes: the plug-in record and class entries it describes
// to the engine, the engine's calls of its hook turned into calls of the owner's callbacks, and
// the wrappers made during one such call.
#ifndef VIREO_HOST_EXTENSIONS_EXTENSIONHOST_H
#define VIREO_HOST_EXTENSIONS_EXTENSIONHOST_H

#include <stdint.h>

#include "KXArray.h"
#include "ZI_Extension.h"
#include "extensions/ExtensionFilter.h"
#include "kx/marquee/ASExtension.h"

namespace glint {

class ASObjectImpl;
class ASValueImpl;

// The engine's class description as this host fills it.
typedef ExtensionClassInfo ClassInfo;

// The owner's description kept for a class entry (its hostRecord).
struct ExtensionClassRecord {
  kx::marquee::ASExtensionClassInfo info;
  KXArray<kx::marquee::ASExtensionClass::Method> methods;
};

// The wrappers made during one hook call, destroyed when it returns.
struct ExtensionWrapperList {
  KXArray<ASValueImpl*> values;
  KXArray<ASObjectImpl*> objects;
};

class ExtensionHost {
 public:
  static const char* const kPluginName;

  explicit ExtensionHost(kx::marquee::StageWindow* window) : m_window(window) {}
  // Frees a plug-in record the engine never took.
  ~ExtensionHost();
  ExtensionHost(const ExtensionHost&) = delete;
  ExtensionHost& operator=(const ExtensionHost&) = delete;

  ExtensionFilter& Filter() { return m_filter; }
  // Adds the class when its name passes the filter; the caller holds the instance mutex and
  // has checked the status.
  bool RegisterExtensionClass(const kx::marquee::ASExtensionClassInfo& info);
  // Null while no class was accepted.
  PluginInfo* GetPluginInfo() const { return m_plugin; }

  static void FreePluginInfo(PluginInfo* plugin);
  static void ExtensionHookProc(int32_t kind, ClassInfo* cls, int32_t method, FnInfo* call);
  static void ExtensionDummyProc(FnInfo* call);

  kx::marquee::StageWindow* Window() const { return m_window; }
  // Wrappers made while a hook call runs go to its list; outside one they are the caller's.
  void Record(ASValueImpl* value);
  void Record(ASObjectImpl* object);
  void Forget(ASValueImpl* value);
  void Forget(ASObjectImpl* object);

 private:
  bool CreatePluginInfo();
  static ClassInfo* CreateClassInfo(const kx::marquee::ASExtensionClassInfo& info);
  static void FreeClassInfo(ClassInfo* cls);
  static void DestroyWrappers(ExtensionWrapperList* list);
  void RunHook(int32_t kind, ClassInfo* cls, int32_t method, FnInfo* call);

  kx::marquee::StageWindow* m_window;
  ExtensionFilter m_filter;
  PluginInfo* m_plugin = nullptr;
  ExtensionWrapperList* m_wrappers = nullptr;
};

}  // namespace glint

#endif
