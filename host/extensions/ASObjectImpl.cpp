// Script objects for the owner's callbacks: calls, properties, events, updates and references
// through the engine's extension operations.
#include <stdio.h>

#include "KXMemory.h"
#include "extensions/ASWrappers.h"
#include "extensions/ExtensionHost.h"

namespace marquee = kx::marquee;

namespace glint {

namespace {

// Turns the owner's operations on a script object into extension calls on one engine handle.
// Method calls meet in Call, which unwraps the argument values into an array of handles, lets the
// engine write into a fresh value and returns that value. Objects made by Create are recorded with
// the host and leave it through Destroy, while AddRef makes a separate, unrecorded wrapper that
// holds an engine reference until Release. Without a handle, property reads give an unwritten
// value and the yes-or-no operations answer false.
ExtensionValue* HandleOf(marquee::ASValue* value) {
  return value != nullptr ? static_cast<ASValueImpl*>(value->GetImpl())->Handle() : nullptr;
}

// The handles of the values for an argument record; the array is made only when there are
// values. False when it cannot be made.
bool BuildHandles(marquee::ASValue* const* values, uint32_t count, ExtensionValue*** handles) {
  *handles = nullptr;
  // No arguments is a success with a null array, which callers must tell apart from a failed
  // allocation by the answer.
  if (count == 0) return true;
  *handles = static_cast<ExtensionValue**>(KX_MALLOC(sizeof(ExtensionValue*) * count));
  if (*handles == nullptr) return false;
  // A null value becomes a null handle in its own place, so later arguments keep their positions.
  for (uint32_t i = 0; i < count; ++i) (*handles)[i] = HandleOf(values[i]);
  return true;
}

}  // namespace

ASObjectImpl* ASObjectImpl::Create(ExtensionInterface* extension, ExtensionHost* host, ExtensionObject* handle) {
  // A null engine object gets no wrapper at all, so callers see null instead of an empty object.
  if (handle == nullptr) return nullptr;
  ASObjectImpl* object = KX_NEW ASObjectImpl(extension, host, handle);
  if (object != nullptr) host->Record(object);
  return object;
}

ASObjectImpl::~ASObjectImpl() {}

void ASObjectImpl::Destroy() {
  // The host must drop its record before the memory goes, or it would keep a pointer to a deleted
  // object.
  m_host->Forget(this);
  KXDelete(this);
}

ASValueImpl* ASObjectImpl::NewValue() { return ASValueImpl::Create(m_extension, m_host, nullptr); }

marquee::ASValue* ASObjectImpl::Call(ExtensionObject* handle, const char* name, marquee::ASValue* const* values,
                                     uint32_t count) {
  // Made first because the engine writes the answer into its handle. It is returned even when the
  // argument array cannot be made; the method is then not called and the value stays unwritten.
  ASValueImpl* result = NewValue();
  ExtensionValue** handles = nullptr;
  if (!BuildHandles(values, count, &handles)) return result;
  ExtensionCallArgs call = {name, count, handles};
  m_extension->callMethod(m_extension, handle, &call, result != nullptr ? result->Handle() : nullptr);
  // Only the array is freed; the handles in it still belong to the argument values.
  KXMemFree(handles);
  return result;
}

marquee::ASValue* ASObjectImpl::CallMethod(const char* name) { return Call(m_handle, name, nullptr, 0); }

marquee::ASValue* ASObjectImpl::CallMethod(const char* name, marquee::ASValue* first) {
  // The array lives on the stack, which is enough because Call copies the handles out before it
  // calls the engine.
  marquee::ASValue* values[] = {first};
  return Call(m_handle, name, values, 1);
}

marquee::ASValue* ASObjectImpl::CallMethod(const char* name, marquee::ASValue* first, marquee::ASValue* second) {
  marquee::ASValue* values[] = {first, second};
  return Call(m_handle, name, values, 2);
}

marquee::ASValue* ASObjectImpl::CallMethod(const char* name, marquee::ASValue* first, marquee::ASValue* second,
                                           marquee::ASValue* third) {
  marquee::ASValue* values[] = {first, second, third};
  return Call(m_handle, name, values, 3);
}

marquee::ASValue* ASObjectImpl::CallMethod(const char* name, marquee::ASValueArray* arguments) {
  uint32_t count = arguments != nullptr ? arguments->GetLength() : 0;
  // GetData is asked only for a filled array, so a null array and an empty one both reach Call as
  // no arguments.
  return Call(m_handle, name, count > 0 ? arguments->GetData() : nullptr, count);
}

marquee::ASValue* ASObjectImpl::CallGlobalMethod(const char* name, marquee::ASValueArray* arguments) {
  uint32_t count = arguments != nullptr ? arguments->GetLength() : 0;
  // The null handle marks a global function instead of a method of this object.
  return Call(nullptr, name, count > 0 ? arguments->GetData() : nullptr, count);
}

uint32_t ASObjectImpl::GetNumProperties() {
  int32_t count = 0;
  if (m_handle == nullptr || m_extension->getPropertyCount(m_extension, m_handle, &count) != ZI_ExtnOK) return 0;
  return uint32_t(count);
}

marquee::ASValue* ASObjectImpl::GetProperty(uint32_t index, KXString& name) {
  ASValueImpl* value = NewValue();
  char* engineName = nullptr;
  // Emptied before anything can fail, so the caller never sees a name left from an earlier
  // property.
  name.Assign("");
  if (value == nullptr || m_handle == nullptr) return value;
  if (m_extension->getPropertyByIndex(m_extension, m_handle, int32_t(index), value->Handle(), &engineName) ==
      ZI_ExtnOK) {
    name.Assign(engineName);
  }
  // The engine made this string, so it goes back through freeString, and only after name has been
  // assigned from it.
  m_extension->freeString(m_extension, engineName);
  return value;
}

marquee::ASValue* ASObjectImpl::GetProperty(const char* name) {
  ASValueImpl* value = NewValue();
  if (value != nullptr && m_handle != nullptr)
    m_extension->getPropertyByName(m_extension, m_handle, name, value->Handle());
  // The lookup's status is not passed on: the caller gets a value even if the engine found no such
  // property.
  return value;
}

bool ASObjectImpl::SetProperty(const char* name, marquee::ASValue* value) {
  return m_handle != nullptr && m_extension->setProperty(m_extension, m_handle, name, HandleOf(value)) == ZI_ExtnOK;
}

uint32_t ASObjectImpl::GetArrayLength() {
  // This value is not destroyed here; it stays recorded with the host like other values from
  // GetProperty.
  marquee::ASValue* length = GetProperty("length");
  return length != nullptr ? uint32_t(length->ReadInt()) : 0;
}

marquee::ASValue* ASObjectImpl::GetArrayElement(uint32_t index) {
  char name[24];
  // Elements are read as properties named by their decimal index: 12 becomes "12". Even a 64-bit
  // unsigned long has at most 20 digits, so 24 bytes hold it with its end.
  snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(index));
  return GetProperty(name);
}

bool ASObjectImpl::FireEvent(const char* name, marquee::ASValue* argument) {
  return m_handle != nullptr && m_extension->fireEvent(m_extension, m_handle, name, HandleOf(argument)) == ZI_ExtnOK;
}

bool ASObjectImpl::StartUpdates() {
  return m_handle != nullptr && m_extension->startUpdates(m_extension, m_handle) == ZI_ExtnOK;
}

bool ASObjectImpl::StopUpdates() {
  return m_handle != nullptr && m_extension->stopUpdates(m_extension, m_handle) == ZI_ExtnOK;
}

marquee::ASObject* ASObjectImpl::AddRef() {
  // Movie clips cannot be kept: the answer is null and no reference is taken.
  if (m_handle == nullptr || IsInstanceOf("MovieClip")) return nullptr;
  if (m_extension->addRef(m_extension, m_handle) != ZI_ExtnOK) return nullptr;
  // Each call makes a new wrapper with its own engine reference, so two AddRef calls need two
  // Release calls, one on each result.
  ASObjectImpl* kept = KX_NEW ASObjectImpl(m_extension, m_host, m_handle);
  if (kept == nullptr) {
    // Without a wrapper nobody could release the reference just taken, so it is given back here.
    m_extension->release(m_extension, m_handle);
    return nullptr;
  }
  kept->m_refCount = 1;
  return kept;
}

void ASObjectImpl::Release() {
  // AddRef sets the count to 1, so the first Release brings it to 0 and goes on. A wrapper whose
  // count is 0 is left untouched.
  if (m_refCount == 0 || --m_refCount > 0) return;
  m_extension->release(m_extension, m_handle);
  // The wrapper is gone after this, so the caller must not use its pointer again.
  KXDelete(this);
}

bool ASObjectImpl::operator==(const marquee::ASObject& other) const {
  // Objects are equal when they share an engine handle, so a wrapper from AddRef equals the one it
  // came from.
  return m_handle == static_cast<const ASObjectImpl&>(other).m_handle;
}

bool ASObjectImpl::IsInstanceOf(const char* className) {
  int32_t flag = 0;
  // Both the status and the flag must agree; a failed query counts as not an instance.
  return m_handle != nullptr && m_extension->isInstanceOf(m_extension, m_handle, className, &flag) == ZI_ExtnOK &&
         flag != 0;
}

marquee::ASExtensionClass* ASObjectImpl::GetClassInstance() {
  // Only a pointer that was found is remembered; after a null answer the engine is asked again
  // next time.
  if (m_classInstance != nullptr || m_handle == nullptr) return m_classInstance;
  void* data = nullptr;
  // The cast relies on the instance data having been stored as an ASExtensionClass pointer.
  if (m_extension->getInstanceData(m_extension, m_handle, &data) == ZI_ExtnOK)
    m_classInstance = static_cast<marquee::ASExtensionClass*>(data);
  return m_classInstance;
}

marquee::ASValue* ASObjectImpl::CreateASValue() { return NewValue(); }

marquee::ASValue* ASObjectImpl::CreateASValue(int32_t value) {
  ASValueImpl* made = NewValue();
  // Null means the value object itself could not be made. If only its engine variable failed, the
  // value is returned and the setter does nothing.
  if (made != nullptr) made->SetInt(value);
  return made;
}

marquee::ASValue* ASObjectImpl::CreateASValue(const char* text) {
  ASValueImpl* made = NewValue();
  if (made != nullptr) made->SetString(text);
  return made;
}

marquee::ASValue* ASObjectImpl::CreateASValue(double value) {
  ASValueImpl* made = NewValue();
  if (made != nullptr) made->SetDouble(value);
  return made;
}

marquee::ASValue* ASObjectImpl::CreateASValue(bool value) {
  ASValueImpl* made = NewValue();
  if (made != nullptr) made->SetBool(value);
  return made;
}

marquee::ASObject* ASObjectImpl::CreateASObject(const char* className) { return CreateASObject(className, nullptr); }

marquee::ASObject* ASObjectImpl::CreateASObject(const char* className, marquee::ASValueArray* arguments) {
  uint32_t count = arguments != nullptr ? arguments->GetLength() : 0;
  ExtensionValue** handles = nullptr;
  // If the array cannot be made, no object is created, so a constructor never runs with its
  // arguments missing.
  if (!BuildHandles(count > 0 ? arguments->GetData() : nullptr, count, &handles)) return nullptr;
  ExtensionCallArgs call = {className, count, handles};
  ExtensionObject* made = nullptr;
  int32_t status = m_extension->createObject(m_extension, &call, &made);
  KXMemFree(handles);
  // The new object is wrapped and recorded only after success; a null object from the engine also
  // ends as null.
  return status == ZI_ExtnOK ? ASObjectImpl::Create(m_extension, m_host, made) : nullptr;
}

}  // namespace glint
