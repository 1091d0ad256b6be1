// Script values and argument arrays for the owner's callbacks, read and written through the
// engine's extension operations; without a handle reads give 0 and writes do nothing.
#include "extensions/ASWrappers.h"

#include "KXMemory.h"
#include "extensions/ExtensionHost.h"

namespace marquee = kx::marquee;

namespace glint {

// Gives the owner typed reads and writes on engine variables, each reached through a handle. A
// value from Create owns its variable and is recorded with the host, which Destroy makes forget
// it. Values inside an argument array only borrow the caller's handles and are deleted with the
// array. Type queries translate the engine's numbers through a table, and objects cross over as
// handles wrapped by ASObjectImpl.
marquee::ASValueType ASValueTypeOfEngineType(int32_t engineType) {
  // The engine's number is the index, so the order of entries matters: 4 and 5 both give string,
  // 10 gives null and 18 gives bool.
  static const marquee::ASValueType kTypes[] = {
      marquee::kASValueInt,     marquee::kASValueDouble,  marquee::kASValueUndefined, marquee::kASValueObject,
      marquee::kASValueString,  marquee::kASValueString,  marquee::kASValueObject,    marquee::kASValueObject,
      marquee::kASValueUnknown, marquee::kASValueUnknown, marquee::kASValueNull,      marquee::kASValueUnknown,
      marquee::kASValueUnknown, marquee::kASValueUnknown, marquee::kASValueUnknown,   marquee::kASValueUnknown,
      marquee::kASValueUnknown, marquee::kASValueUnknown, marquee::kASValueBool,
  };
  // The table has 19 entries, so -1 and 19 both give unknown.
  if (engineType < 0 || engineType >= int32_t(sizeof kTypes / sizeof kTypes[0])) return marquee::kASValueUnknown;
  return kTypes[engineType];
}

ASValueImpl* ASValueImpl::Create(ExtensionInterface* extension, ExtensionHost* host, ExtensionValue* source) {
  ExtensionValue* cell = nullptr;
  // A failed creation still yields a value, one without a handle, so callers need not handle a
  // second kind of failure.
  if (extension->createVariable(extension, &cell, source) != ZI_ExtnOK) cell = nullptr;
  ASValueImpl* value = KX_NEW ASValueImpl(extension, host, cell, cell != nullptr);
  if (value == nullptr) {
    // With no wrapper there is no destructor to free the variable, so it is freed here.
    if (cell != nullptr) extension->freeVariable(extension, cell);
    return nullptr;
  }
  host->Record(value);
  return value;
}

ASValueImpl::~ASValueImpl() {
  // Borrowed handles are left alone; freeing them here would take them from the caller that
  // supplied them.
  if (m_owns && m_handle != nullptr) m_extension->freeVariable(m_extension, m_handle);
}

void ASValueImpl::Destroy() {
  m_host->Forget(this);
  KXDelete(this);
}

marquee::ASValueType ASValueImpl::GetType() {
  int32_t type = 0;
  if (m_handle == nullptr || m_extension->getType(m_extension, m_handle, &type) != ZI_ExtnOK)
    return marquee::kASValueUnknown;
  return ASValueTypeOfEngineType(type);
}

void ASValueImpl::ReadString(KXString& text) {
  int32_t type = 0;
  char* engineText = nullptr;
  // The type is checked first, so a number is not turned into text: it reads as an empty string.
  bool isString = m_handle != nullptr && m_extension->getType(m_extension, m_handle, &type) == ZI_ExtnOK &&
                  (type == QVExtnVarString || type == QVExtnVarInternalString);
  if (!isString || m_extension->getString(m_extension, m_handle, &engineText) != ZI_ExtnOK) {
    text.Assign("");
    return;
  }
  text.Assign(engineText);
  // Freed only after the text has been assigned from it.
  m_extension->freeString(m_extension, engineText);
}

int32_t ASValueImpl::ReadInt() {
  int32_t value = 0;
  // The status is not checked: value starts at 0 and keeps it unless the engine writes another.
  if (m_handle != nullptr) m_extension->getInt(m_extension, m_handle, &value);
  return value;
}

double ASValueImpl::ReadDouble() {
  double value = 0;
  if (m_handle != nullptr) m_extension->getNumber(m_extension, m_handle, &value);
  return value;
}

bool ASValueImpl::ReadBool() {
  int32_t value = 0;
  if (m_handle != nullptr) m_extension->getBool(m_extension, m_handle, &value);
  return value != 0;
}

marquee::ASObject* ASValueImpl::ReadObject() {
  ExtensionObject* object = nullptr;
  if (m_handle == nullptr || m_extension->getObject(m_extension, m_handle, &object) != ZI_ExtnOK) return nullptr;
  // Every read makes a new wrapper, so two reads of one object give different pointers that
  // compare equal by handle.
  return ASObjectImpl::Create(m_extension, m_host, object);
}

void ASValueImpl::SetString(const char* text) {
  // Null text is stored as an empty string, not as a script null; SetNull is for that.
  if (m_handle != nullptr) m_extension->setString(m_extension, m_handle, text != nullptr ? text : "");
}

void ASValueImpl::SetInt(int32_t value) {
  if (m_handle != nullptr) m_extension->setInt(m_extension, m_handle, value);
}

void ASValueImpl::SetDouble(double value) {
  if (m_handle != nullptr) m_extension->setNumber(m_extension, m_handle, value);
}

void ASValueImpl::SetBool(bool value) {
  if (m_handle != nullptr) m_extension->setBool(m_extension, m_handle, value ? 1 : 0);
}

void ASValueImpl::SetObject(marquee::ASObject* object) {
  if (m_handle == nullptr) return;
  // A null object is passed on as a null handle, so the engine is still called.
  ExtensionObject* handle = object != nullptr ? static_cast<ASObjectImpl*>(object->GetImpl())->Handle() : nullptr;
  m_extension->setObject(m_extension, m_handle, handle);
}

void ASValueImpl::SetNull() {
  if (m_handle != nullptr) m_extension->setSpecial(m_extension, m_handle, QVExtnVarNull);
}

void ASValueImpl::SetUndefined() {
  if (m_handle != nullptr) m_extension->setSpecial(m_extension, m_handle, QVExtnVarUndefined);
}

ASValueArrayImpl::ASValueArrayImpl(ExtensionInterface* extension, ExtensionHost* host, uint32_t count,
                                   ExtensionValue** values) {
  Reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The false marks the handle as borrowed. These values are not recorded with the host, so the
    // array alone deletes them.
    ASValueImpl* value = KX_NEW ASValueImpl(extension, host, values[i], false);
    if (value == nullptr || !Append(value)) {
      KXDelete(value);
      // The array keeps what it has: if the third of five values fails, its length is 2.
      return;
    }
  }
}

ASValueArrayImpl::~ASValueArrayImpl() {
  // Cast back to the class they were created as before they are deleted.
  for (uint32_t i = 0; i < GetLength(); ++i) KXDelete(static_cast<ASValueImpl*>((*this)[i]));
}

}  // namespace glint
