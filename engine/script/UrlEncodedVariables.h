// The slots of a timeline or object as a URL-encoded list of name=value pairs, for the
// query of a getURL or loadVariables request and for the body of a form post.
#ifndef VIREO_SCRIPT_URLENCODEDVARIABLES_H
#define VIREO_SCRIPT_URLENCODEDVARIABLES_H

class GlintString;
class ScriptOperations;
class ScriptVariable;
struct PlayerTextServices;

// Appends "name=value" for every slot from firstSlot on, in slot order, leaving out slots
// without name, names beginning with "$" and DontEnum slots. The first pair is preceded by
// "&" when out already holds "&", "=" or "?", else by "?" (or by nothing with
// noQuestionMark, as for a request body); later pairs by "&". Names and values are encoded
// with spaces as "+", converted to the native code page when System.useCodepage is set.
// Values are converted with the operations' ToString, which may run script code; the pairs
// are those the slots held when the call began, whatever that code changes.
void EncodeVariables(GlintString& out, ScriptOperations* operations, const PlayerTextServices* textServices,
                     const ScriptVariable* firstSlot, int version, bool noQuestionMark);

#endif
