// Native script classes a stage window's owner adds to a movie: the class description it
// registers with GlintInstance::RegisterExtensionClass, the base of its instance objects, and
// the wrappers of script values and objects its callbacks receive. The wrappers handed to a
// callback live until the callback returns; AddRef gives one that lives until its Release.
// The framework containers (KXArray, KXString) come from the module's own source folder.
#ifndef KX_MARQUEE_ASEXTENSION_H
#define KX_MARQUEE_ASEXTENSION_H

#include <stddef.h>
#include <stdint.h>

#include "KXArray.h"
#include "KXString.h"
#include "kx/marquee/StageWindow.h"

namespace kx {
namespace marquee {

class ASObject;
class ASValue;

// The kinds GetType reports.
enum ASValueType : uint32_t {
  kASValueUnknown = 0,
  kASValueNull = 1,
  kASValueUndefined = 2,
  kASValueInt = 3,
  kASValueDouble = 4,
  kASValueString = 5,
  kASValueBool = 6,
  kASValueObject = 7,
};

// Arguments of a call: the values in order; destroying the array destroys them.
class ASValueArray : public glint::KXArray<ASValue*> {
 public:
  virtual ~ASValueArray() {}
};

// The base of the owner's instance objects; Update is called on every tick while the object's
// updates run (ASObject::StartUpdates).
class ASExtensionClass {
 public:
  typedef void (*StaticMethod)(StageWindow* window, ASObject* object, ASValueArray* arguments, ASValue* result);
  typedef void (ASExtensionClass::*InstanceMethod)(StageWindow* window, ASObject* object, ASValueArray* arguments,
                                                   ASValue* result);

  // A method of the class: a static one belongs to the class object and is called as a plain
  // function; an instance one is a member of the owner's instance class (derived from this).
  struct Method {
    const char* name;
    uint32_t isStatic;
    union {
      StaticMethod function;
      InstanceMethod member;
    };
  };

  virtual void Update(StageWindow* window, ASObject* object) {
    (void)window;
    (void)object;
  }
  virtual ~ASExtensionClass() {}
};

// The owner's class description, copied at registration.
struct ASExtensionClassInfo {
  // The dotted class name ("com.acme.Player").
  const char* (*GetClassName)();
  // Appends the class's methods; false refuses the class.
  bool (*GetMethods)(glint::KXArray<ASExtensionClass::Method>& methods);
  // Non-zero makes every new instance an event broadcaster (addListener, broadcastMessage).
  uint32_t (*GetBroadcasterFlag)();
  // Makes the instance object of a script object that was just constructed.
  ASExtensionClass* (*Construct)(StageWindow* window, ASObject* object, ASValueArray* arguments);
  // The script object was collected: the owner lets its instance object go.
  void (*Destroy)(StageWindow* window, ASObject* object);
};

// A script value.
class ASValue {
 public:
  virtual ASValueType GetType() = 0;
  // Only strings are read; any other value empties the text.
  virtual void ReadString(glint::KXString& text) = 0;
  virtual int32_t ReadInt() = 0;
  virtual double ReadDouble() = 0;
  virtual bool ReadBool() = 0;
  // Null when the value is not an object.
  virtual ASObject* ReadObject() = 0;
  virtual void SetString(const char* text) = 0;
  virtual void SetInt(int32_t value) = 0;
  virtual void SetDouble(double value) = 0;
  virtual void SetBool(bool value) = 0;
  virtual void SetObject(ASObject* object) = 0;
  virtual void SetNull() = 0;
  virtual void SetUndefined() = 0;
  virtual void* GetImpl() = 0;
  virtual void Destroy() = 0;

 protected:
  virtual ~ASValue() {}
};

// A script object.
class ASObject {
 public:
  virtual ASValue* CallMethod(const char* name) = 0;
  virtual ASValue* CallMethod(const char* name, ASValue* first) = 0;
  virtual ASValue* CallMethod(const char* name, ASValue* first, ASValue* second) = 0;
  virtual ASValue* CallMethod(const char* name, ASValue* first, ASValue* second, ASValue* third) = 0;
  virtual ASValue* CallMethod(const char* name, ASValueArray* arguments) = 0;
  virtual uint32_t GetNumProperties() = 0;
  virtual ASValue* GetProperty(uint32_t index, glint::KXString& name) = 0;
  virtual ASValue* GetProperty(const char* name) = 0;
  virtual bool SetProperty(const char* name, ASValue* value) = 0;
  virtual uint32_t GetArrayLength() = 0;
  virtual ASValue* GetArrayElement(uint32_t index) = 0;
  virtual bool FireEvent(const char* name, ASValue* argument) = 0;
  virtual bool StartUpdates() = 0;
  virtual bool StopUpdates() = 0;
  // A wrapper that outlives the call and keeps the object alive until its Release; null for
  // movie clips.
  virtual ASObject* AddRef() = 0;
  virtual void Release() = 0;
  virtual bool operator==(const ASObject& other) const = 0;
  virtual bool IsValid() const = 0;
  virtual bool IsInstanceOf(const char* className) = 0;
  virtual ASExtensionClass* GetClassInstance() = 0;
  virtual ASValue* CreateASValue() = 0;
  virtual ASValue* CreateASValue(int32_t value) = 0;
  virtual ASValue* CreateASValue(const char* text) = 0;
  virtual ASValue* CreateASValue(double value) = 0;
  virtual ASValue* CreateASValue(bool value) = 0;
  virtual ASObject* CreateASObject(const char* className) = 0;
  virtual ASObject* CreateASObject(const char* className, ASValueArray* arguments) = 0;
  virtual ASValue* CallGlobalMethod(const char* name, ASValueArray* arguments) = 0;
  virtual void* GetImpl() = 0;

 protected:
  virtual ~ASObject() {}
};

}  // namespace marquee
}  // namespace kx

#endif
