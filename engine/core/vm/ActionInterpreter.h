// The interpreter: it runs the action record stream of one queued entry at a time, on the
// context that holds the entry, through the one dispatch loop over the action codes
// (ActionCodes.h). The loop keeps the bounds, the try blocks, the with scopes and the
// script-time countdown; each case goes to its action's operation (ActionRun.h).
//
// One interpreter serves one run of the player's queues: the player walks its queues and
// context stack (ScriptHostRun.cpp), hands each entry with code to RunEntry and tells the
// interpreter when a context leaves the stack. The run's registers, and whether it came back
// into a context from one it pushed, last from entry to entry.
#ifndef VIREO_CORE_VM_ACTIONINTERPRETER_H
#define VIREO_CORE_VM_ACTIONINTERPRETER_H

#include "core/vm/ActionRun.h"
#include "core/vm/DecodedLoop.h"

#include <cstdint>

// Whether the interpreter takes its fast paths (the records it runs without the general
// loop's checks, and the inline-integer forms of the arithmetic). Only the sanitizer build
// can switch them off, so that a differential check can run each input both ways and compare;
// elsewhere the setter does nothing and they are always on.
// Both are read inline on every call and record: a flag that only the setters change.
namespace actionswitches {
extern bool fastPaths;
extern bool loopDecoding;
}  // namespace actionswitches
void SetActionFastPaths(bool on);
inline bool ActionFastPaths() { return actionswitches::fastPaths; }
// Whether hot loops are decoded (the other fast paths stay as they are): switchable in the
// sanitizer build only, so that the memory the decoded forms take can be told apart.
void SetLoopDecoding(bool on);
inline bool LoopDecoding() { return actionswitches::loopDecoding; }

class ConstantPool;
class FunctionScriptObject;
class ScriptPlayer;
class ScriptVariable;

class ActionInterpreter {
 public:
  // How the run of an entry ended: done (it left its queue), switched to a context that a
  // call pushed (the entry stays queued), bad data (the player is halted) or stopped (the
  // context ends here, the player halted or scripts stopped).
  enum class EntryEnd : uint8_t { kDone, kSwitched, kBadData, kStop };

  explicit ActionInterpreter(ScriptMachineHost* host);
  ~ActionInterpreter();

  // The host's script operations; null when the script state cannot be had (nothing runs).
  ScriptOperations* Operations() const { return run_.ops; }
  // Lets go of the function bodies decoded in the run (and the functions they hold).
  void ReleaseBodyForms();
  // The run of the queues ended (stopped, or with nothing left to run): the calls still in
  // light frames end where they stand, their contexts getting their own registers back
  // before the walk frees them.
  void DropLightFrames();
  // The context is about to be popped (its code ended, or its entry went away under a call it
  // made): the calls its light frames still hold end first, each as the context it stands for
  // would have been popped before it.
  void EndLightFramesOf(ActionContext* context);
  // Whether the run must stop: the player halted or scripts were stopped for good (the
  // host's flag or the runtime's, as the host's ScriptsStopped reads them).
  bool Stopped() const { return *run_.halted || *scriptsStopped_ || (run_.runtime && run_.runtime->scriptAbort); }
  // Runs the entry, which has code and heads the context's list.
  EntryEnd RunEntry(ActionContext* context, ActionEntry* entry);
  // The player goes on in a context that a call just pushed.
  void EnterPushedContext() { run_.returnedInto = false; }
  // A context of that call kind left the stack: a caller that waits for a result gets one
  // (undefined when the code did not return one), one that discards it loses it, unless a
  // completion is pending. The next context runs on as one returned into.
  void LeftContext(int16_t callKind, bool pendingCompletion);

  ActionInterpreter(const ActionInterpreter&) = delete;
  ActionInterpreter& operator=(const ActionInterpreter&) = delete;

 private:
  // The loop of the entry that the fast path runs decoded, made when a branch back to its
  // head is taken again; it lives while the entry's run does.
  struct HotLoop {
    DecodedLoop* loop = nullptr;
    int32_t branchesBack = 0;
    int32_t decodes = 0;
    // The form is a function body's, kept for the run (bodies_): never freed with the loop.
    bool shared = false;
    // Where the run is likely to come back into the form: after the record it last left at.
    int32_t resumePosition = DecodedRecord::kNowhere;
    int32_t resumeIndex = DecodedRecord::kNowhere;
  };
  // A function body decoded whole, from its second call in the run on, and shared by every
  // later call of it; the function is held while the form is kept.
  // The bounds are apart: compared with the run's, which a switch has just stored one by one,
  // they are read one by one too (a read of both at once would wait for the stores).
  struct BodyForm {
    ScriptObject* function = nullptr;
    const uint8_t* base = nullptr;
    int32_t backExtent = 0;
    int32_t version = 0;
    int32_t endBound = 0;
    int32_t calls = 0;
    DecodedLoop* loop = nullptr;
  };
  static constexpr int32_t kBodyForms = 8;
  // Where a caller's run stood when it entered a call: its view of the entry's bytes (the
  // call moved the entry on) and its hot loop, taken up again when the call returns.
  struct CallerPlace {
    const uint8_t* base = nullptr;
    int32_t backExtent = 0;
    int32_t endBound = 0;
    HotLoop hot;

    // Whether the position (from base) lies in the view of the bytes kept.
    bool Holds(int32_t at) const {
      return base && (backExtent == ActionEntry::kUnbounded || at >= -backExtent) && at <= endBound;
    }
  };
  // Callers nested deeper than this go on from where the entry stands, their loops decoded
  // anew.
  static constexpr int32_t kKeptPlaces = 16;
  // A light function calling itself (a recursion) from its decoded body runs the call in the
  // context already running it, and so does a leaf method (a light function whose body reads
  // nothing of its context, FunctionScriptObject::CallPlan::leaf) called from any context, the
  // call's state kept here instead of in a context of its own:
  // the caller's registers (held by the frame until the call returns), the caller's view of the
  // entry's bytes and its place. Such a context and the one a call of its own would push differ
  // in nothing the code can see: the same callee, scope chain, constant pool, version, target
  // and sandbox (a leaf's context would differ in its callee, which the frame sets for the
  // call, its scope chain and "this", which the leaf cannot reach); the call counts against the
  // recursion limit as a context does. The call ends
  // where the context's would (a return, the end of its code, an exception, its entry
  // cancelled) and its caller goes on as it would after the context was popped.
  static constexpr int32_t kLightRegisters = 8;
  struct LightFrame {
    ActionContext* context;
    ScriptAtom* registers;
    uint8_t registerCount;
    const uint8_t* actions;
    int32_t backExtent;
    int32_t length;
    // The movie active when the call was made (its timeline's), and the constant pool (the
    // function's own).
    ScriptPlayer* movie;
    ConstantPool* pool;
    // Where the caller goes on: the call record's end, in the entry's bytes.
    const uint8_t* resume;
    // Whether the entry was moved to the callee's code (the caller's view of it is above);
    // otherwise it stands as the caller left it, in the same bytes.
    bool movedEntry;
    // A leaf's call: the context's callee is the leaf until the call ends, and callee the one
    // it had before; the frame holds the leaf where no kept body form does.
    bool leaf;
    bool holdsCallee;
    ScriptObject* callee;
    CallerPlace place;
    // The callee's registers; undefined while the frame is not in use.
    ScriptAtom window[kLightRegisters];
  };
  static constexpr int32_t kLightFrames = 64;

  // LeftContext, taken inline where a return leaves the callee's context itself.
  void LeaveCalledContext(int16_t callKind, bool pendingCompletion);
  ScriptVariable* FindThisSlot(ScriptObject* activation);
  bool HoldsTimelineThis(ScriptObject* activation, ScriptObject* timeline);
  // Readies the run for the entry at the head of the context's list; bounds unset, the run's
  // view of the entry's bytes is left for the caller to set.
  bool PrepareEntry(ActionEntry* entry, bool bounds = true);
  // The same, taken inline where a switch into a call or out of one prepares its entry.
  bool Prepare(ActionEntry* entry, bool bounds);
  bool PrepareCalled(ActionEntry* entry);
  // Prepare's steps for every entry: the run's rules (version, case, sandbox) from the
  // context and entry, and then the run's entry, its bounds where asked and its flags.
  void SetRunRules(ActionContext* context, const ActionEntry* entry);
  void SetRunEntry(ActionEntry* entry, bool bounds);
  // Whether the caller's entry a call returns into is the one preparing kept (prepared_), and
  // then preparing it again as Prepare would, its bounds left as they are; false, having done
  // nothing, where Prepare is to do it.
  bool KeepsPrepared(const ActionContext* caller, const ActionEntry* entry) const;
  bool PrepareAgain(ActionEntry* entry);
  void LeaveEntry(ActionEntry* entry, bool returned);
  // How the entry's run ends after its loop gave flow, as the player's walk takes it.
  EntryEnd EndOf(ActionEntry* entry, ActionFlow flow);
  // The call just made pushed a context the run goes on in itself, as the player's walk of
  // the context stack would run it next: its entry is prepared and the calls the run holds
  // count one more; false where the walk must take the switch.
  bool EnterCall(HotLoop* hot);
  // The callee's context ended where the walk would pop it and go on with its caller's entry:
  // both are done here; false, with nothing done, where the walk must pop it. The stack holds
  // the same contexts either way, so the walk can take over from any point.
  bool ReturnFromCall(HotLoop* hot);
  void DropPlaces();
  // Frees the hot loop's form unless it is a kept body's, and forgets it.
  void DropHot(HotLoop* hot);
  // The decoded form of the called function's body, for the entry just prepared. Gives the
  // kept entry of the body (which holds the function until the run's forms are let go of),
  // null where none is kept.
  const BodyForm* TakeBodyForm(HotLoop* hot);
  ActionFlow LoopRecords(HotLoop* hot);
  // Whether nothing is pending that the quiet records cannot change (QuietRecords).
  bool Quiet(const ScriptRunCounters& counters) const;
  // Runs records of the quiet set from the position: true with the flow when the entry
  // ends there, false when the general loop takes the record at the position.
  bool QuietRecords(ScriptRunCounters& counters, const bool* stopped, const bool* runtimeAbort, HotLoop* hot,
                    ActionFlow* flow);
  // The same over the decoded form of a hot loop, from the record at index; it follows the
  // run into the calls it enters and back out of them.
  bool DecodedRecords(const DecodedLoop& loop, int32_t index, ScriptRunCounters& counters, const bool* stopped,
                      const bool* runtimeAbort, HotLoop* hot, ActionFlow* flow);
  // How a run of decoded forms ended: left to the general loop at the run's position, or
  // ended with a flow. A call or a return it takes goes on in the form of the entry it
  // switched to, without leaving.
  enum class DecodedEnd : uint8_t { kLeft, kEnded };
  DecodedEnd RunDecoded(const DecodedLoop& loop, int32_t index, ScriptRunCounters& counters, const bool* stopped,
                        const bool* runtimeAbort, HotLoop* hot, ActionFlow* flow);
  bool SwitchIntoCall(HotLoop* hot);
  bool SwitchOutOfCall(HotLoop* hot);
  // Makes the call record's call by the name a light frame's and readies the callee's entry
  // and form, the push before it charged: kSameForm where the callee goes on in the caller's
  // form and view of the bytes, at the form's start. kNotTaken, with nothing done, where the
  // call is any other (the record's handler then runs it).
  enum class LightEntry : uint8_t { kNotTaken, kPrepared, kSameForm };
  // kLeaf: a method call on the plain object given (the method is to be a leaf); otherwise a
  // call by name of the running function (object null).
  template <bool kLeaf>
  LightEntry EnterLightFrame(const DecodedRecord& call, const ScriptAtom& name, ScriptObject* object, int32_t argc,
                             HotLoop* hot);
  // Whether the code that just ended ran in a light frame of the running context.
  bool InLightFrame() const { return lightCount_ > 0 && lightFrames_[lightCount_ - 1].context == run_.context; }
  // The light frame's call ended (InLightFrame): its caller goes on as after ReturnFromCall,
  // *sameForm set where it goes on in the callee's form and view of the bytes. False, with
  // nothing done, where the run stopped or the entry was cancelled.
  bool ReturnFromLightFrame(HotLoop* hot, bool* sameForm = nullptr);
  // The frame's callee moved the entry to its code (or the caller's view of the bytes is gone):
  // the entry goes back after the call record and is prepared again, as ReturnFromCall does.
  bool ReturnIntoMovedEntry(const LightFrame& frame, bool kept, int32_t at, HotLoop* hot);
  // Takes the top frame off: the callee's registers go, the caller's come back.
  void PopLightFrame(bool restoreEntry);
  // The top frame's call ends where it stands, as EndLightFramesOf ends each.
  void EndTopLightFrame();
  // A branch of the quiet records went back from the record at last to head.
  void BranchedBack(HotLoop* hot, int32_t head, int32_t last);
  ActionFlow Dispatch();
  bool ReadRecord();

  ActionRun run_;
  // The host's flag that stops scripts for good.
  const bool* scriptsStopped_;
  // The "this" slot HoldsTimelineThis found last, taken again while the change counter and
  // the case rule it was found under hold (its value is compared each time).
  struct KeptThis {
    ScriptObject* activation = nullptr;
    ScriptVariable* slot = nullptr;
    uint64_t changes = 0;
    bool caseSensitive = false;
  };
  KeptThis keptThis_;
  // What preparing a queued entry in full found, kept for the return into it from a call
  // (PrepareAgain): while the entry still heads the context's list, none left that list since
  // and no script object went, the entry's timeline lives with the same object, movie and
  // version (a timeline that goes takes its entries off the lists first, and its object goes
  // with it). The movie is kept once a return has asked for it.
  struct PreparedEntry {
    const ActionEntry* entry = nullptr;
    const ActionContext* context = nullptr;
    const ActionList* list = nullptr;
    uint32_t departures = 0;
    uint64_t slotChanges = 0;
    ThreadScriptObject* timeline = nullptr;
    ScriptPlayer* movie = nullptr;
    // The activation's "this" slot and the handle of the timeline it held when a return last
    // found it so, and the case rule it was found under; null until then.
    ScriptVariable* thisSlot = nullptr;
    ScriptObjectHandle* thisHandle = nullptr;
    bool caseSensitive = false;
  };
  PreparedEntry prepared_;
  // The calls entered by the run of the entry the walk handed it, still running.
  int32_t callDepth_ = 0;
  // Left by the decoded records for RunEntry: a call they entered whose entry could not be
  // prepared, or a return that ReturnFromCall refused.
  bool unprepared_ = false;
  bool returnRefused_ = false;
  CallerPlace places_[kKeptPlaces];
  BodyForm bodies_[kBodyForms];
  // The light frames (kLightFrames of them, made on the first light call), bottom first.
  LightFrame* lightFrames_ = nullptr;
  int32_t lightCount_ = 0;
  // What the host found the last times a call record (the address of its bytes) was made a
  // light frame's, with the call's timeline the caller's: taken again from the same context
  // and timeline (and object, with the context's "this" timeline, for a method) while the
  // runtime's change counter and the current sandbox stand and the slot still holds the
  // function (see ScriptMachineHost::LightCallee); two serve the two calls of a recursion.
  struct LightProof {
    const void* record = nullptr;
    const ActionContext* context = nullptr;
    const ScriptObject* object = nullptr;
    const ScriptThread* thisThread = nullptr;
    const ScriptThread* thread = nullptr;
    uint64_t changes = 0;
    const void* security = nullptr;
    const ScriptVariable* slot = nullptr;
    FunctionScriptObject* function = nullptr;
    const void* plan = nullptr;
  };
  LightProof lightProofs_[2];
};

#endif
