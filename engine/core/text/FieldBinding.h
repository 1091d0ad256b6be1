// FieldBinding: a field bound to a script variable. It keeps the variable's name as the
// field's record or script gave it and its canonical name in the player's table of bound
// fields, pulls the variable's text into the field and pushes the field's text back to it.
#ifndef VIREO_CORE_TEXT_FIELDBINDING_H
#define VIREO_CORE_TEXT_FIELDBINDING_H

class RichEdit;

class FieldBinding {
 public:
  explicit FieldBinding(RichEdit& field) : field_(field) {}
  ~FieldBinding();
  FieldBinding(const FieldBinding&) = delete;
  FieldBinding& operator=(const FieldBinding&) = delete;

  const char* VariableName() const { return variableName_; }
  const char* CanonicalName() const { return canonicalName_; }
  // The text shown until the variable has a value (the record's initial text).
  void SetInitialText(const char* text);
  void SetBaseVariableName(const char* name);
  // Works out the canonical name again (the field's clip was renamed or moved) and rebinds
  // the field under it.
  void UpdateVariableName();
  void UpdateFromVariable();
  void UpdateToVariable();
  // Leaves the player's table; done while the field is still whole.
  void Unbind();

 private:
  RichEdit& field_;
  char* variableName_ = nullptr;
  char* canonicalName_ = nullptr;
  char* initialText_ = nullptr;
  bool updatingFromVariable_ = false;
};

#endif
