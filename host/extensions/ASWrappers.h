// The owner's view of engine values: ASValueImpl over a value cell, ASObjectImpl over an object
// and ASValueArrayImpl over a call's arguments, each calling the engine's extension operations.
#ifndef VIREO_HOST_EXTENSIONS_ASWRAPPERS_H
#define VIREO_HOST_EXTENSIONS_ASWRAPPERS_H

#include <stdint.h>

#include "ZI_Extension.h"
#include "kx/marquee/ASExtension.h"

namespace glint {

class ExtensionHost;

// The ASValue kind of an engine value type.
kx::marquee::ASValueType ASValueTypeOfEngineType(int32_t engineType);

class ASValueImpl : public kx::marquee::ASValue {
 public:
  // owns: the cell was made for this wrapper and is freed with it.
  ASValueImpl(ExtensionInterface* extension, ExtensionHost* host, ExtensionValue* handle, bool owns)
      : m_extension(extension), m_host(host), m_handle(handle), m_owns(owns) {}
  // A wrapper over a new cell (a copy of source when given), recorded in the call's list.
  static ASValueImpl* Create(ExtensionInterface* extension, ExtensionHost* host, ExtensionValue* source);

  kx::marquee::ASValueType GetType() override;
  void ReadString(KXString& text) override;
  int32_t ReadInt() override;
  double ReadDouble() override;
  bool ReadBool() override;
  kx::marquee::ASObject* ReadObject() override;
  void SetString(const char* text) override;
  void SetInt(int32_t value) override;
  void SetDouble(double value) override;
  void SetBool(bool value) override;
  void SetObject(kx::marquee::ASObject* object) override;
  void SetNull() override;
  void SetUndefined() override;
  void* GetImpl() override { return this; }
  void Destroy() override;
  ~ASValueImpl() override;

  ExtensionValue* Handle() const { return m_handle; }

 private:
  ExtensionInterface* m_extension;
  ExtensionHost* m_host;
  ExtensionValue* m_handle;
  bool m_owns;
};

class ASValueArrayImpl : public kx::marquee::ASValueArray {
 public:
  // Wraps each argument cell; the cells stay the engine's.
  ASValueArrayImpl(ExtensionInterface* extension, ExtensionHost* host, uint32_t count, ExtensionValue** values);
  ~ASValueArrayImpl() override;
};

class ASObjectImpl : public kx::marquee::ASObject {
 public:
  ASObjectImpl(ExtensionInterface* extension, ExtensionHost* host, ExtensionObject* handle)
      : m_extension(extension), m_host(host), m_handle(handle) {}
  // A wrapper recorded in the call's list; null for a null handle or without memory.
  static ASObjectImpl* Create(ExtensionInterface* extension, ExtensionHost* host, ExtensionObject* handle);

  kx::marquee::ASValue* CallMethod(const char* name) override;
  kx::marquee::ASValue* CallMethod(const char* name, kx::marquee::ASValue* first) override;
  kx::marquee::ASValue* CallMethod(const char* name, kx::marquee::ASValue* first,
                                   kx::marquee::ASValue* second) override;
  kx::marquee::ASValue* CallMethod(const char* name, kx::marquee::ASValue* first, kx::marquee::ASValue* second,
                                   kx::marquee::ASValue* third) override;
  kx::marquee::ASValue* CallMethod(const char* name, kx::marquee::ASValueArray* arguments) override;
  uint32_t GetNumProperties() override;
  kx::marquee::ASValue* GetProperty(uint32_t index, KXString& name) override;
  kx::marquee::ASValue* GetProperty(const char* name) override;
  bool SetProperty(const char* name, kx::marquee::ASValue* value) override;
  uint32_t GetArrayLength() override;
  kx::marquee::ASValue* GetArrayElement(uint32_t index) override;
  bool FireEvent(const char* name, kx::marquee::ASValue* argument) override;
  bool StartUpdates() override;
  bool StopUpdates() override;
  kx::marquee::ASObject* AddRef() override;
  void Release() override;
  bool operator==(const kx::marquee::ASObject& other) const override;
  bool IsValid() const override { return m_handle != nullptr; }
  bool IsInstanceOf(const char* className) override;
  kx::marquee::ASExtensionClass* GetClassInstance() override;
  kx::marquee::ASValue* CreateASValue() override;
  kx::marquee::ASValue* CreateASValue(int32_t value) override;
  kx::marquee::ASValue* CreateASValue(const char* text) override;
  kx::marquee::ASValue* CreateASValue(double value) override;
  kx::marquee::ASValue* CreateASValue(bool value) override;
  kx::marquee::ASObject* CreateASObject(const char* className) override;
  kx::marquee::ASObject* CreateASObject(const char* className, kx::marquee::ASValueArray* arguments) override;
  kx::marquee::ASValue* CallGlobalMethod(const char* name, kx::marquee::ASValueArray* arguments) override;
  void* GetImpl() override { return this; }
  void Destroy();
  ~ASObjectImpl() override;

  ExtensionObject* Handle() const { return m_handle; }

 private:
  // callMethod of handle (null: a global function) with the values; the result value is
  // returned even when the argument record cannot be built.
  kx::marquee::ASValue* Call(ExtensionObject* handle, const char* name, kx::marquee::ASValue* const* values,
                             uint32_t count);
  ASValueImpl* NewValue();

  ExtensionInterface* m_extension;
  ExtensionHost* m_host;
  ExtensionObject* m_handle;
  kx::marquee::ASExtensionClass* m_classInstance = nullptr;
  uint32_t m_refCount = 0;
};

}  // namespace glint

#endif
