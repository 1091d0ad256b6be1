// The player's URL request queue: requests wait until the tick takes a bounded number per
// frame and performs each as a load into a level, a clip or a script object, a script call
// (asfunction:) or a browser navigation. The queue also keeps the sandbox's request rules and
// the decisions they have not answered yet.
#ifndef VIREO_CORE_URLREQUESTQUEUE_H
#define VIREO_CORE_URLREQUESTQUEUE_H

#include <cstdint>

class CorePlayer;
class RequestRules;
class ScriptObject;
class SecurityCallbackData;
class SecurityContext;
class URLRequest;
class UrlStreamSecurity;

class URLRequestQueue {
 public:
  explicit URLRequestQueue(CorePlayer* player) : player_(player) {}

  // Queues a copy of the request (its texts move into the queue); on failure the request's
  // texts are freed. False when nothing was queued.
  bool Add(URLRequest* request);
  // Performs queued requests within the per-frame bounds.
  void ProcessDue();
  // Drops every queued request unperformed: a reset or a halted player must not keep records
  // past the player's end, whatever the bounds of this frame.
  void DropAll();
  // Drops the queued text-field activations ("HXCommand:activateTextField").
  void RemoveSetActive();
  // The oldest and the newest request waiting; null when none is.
  const URLRequest* First() const { return head_; }
  const URLRequest* Last() const { return tail_; }

  // A new frame: no request taken, browser navigation made or file opened in it yet.
  void StartFrame();
  // A load stream was opened for a request: it counts against this frame's files.
  void CountFileOpened() { ++perFrameCounts_[kFilesOpened]; }

  // The sandbox's request rules: the ones installed (not owned), else the standard ones.
  RequestRules* Rules();
  // Null installs the standard rules again.
  void SetRules(RequestRules* rules) { rules_ = rules; }
  // The decisions the rules have not answered yet, which go unanswered when the player resets.
  void TrackDecision(SecurityCallbackData* record);
  void UntrackDecision(SecurityCallbackData* record);
  bool HasPendingDecisions() const { return pendingDecisions_ != nullptr; }
  // The first decision whose answer came between ticks; null when none did.
  SecurityCallbackData* FirstAnsweredDecision() const;
  // Acts on the answers that came between ticks.
  void DeliverWaitingAnswers();
  void DestroyPendingDecisions();

  URLRequestQueue(const URLRequestQueue&) = delete;
  URLRequestQueue& operator=(const URLRequestQueue&) = delete;

 private:
  // The per-frame counts, each with its bound.
  static constexpr int kRequestsTaken = 0;
  static constexpr int kNavigationsMade = 1;
  static constexpr int kFilesOpened = 2;

  URLRequest* Pop();
  void Free(URLRequest* request);
  void ReleaseRequester(URLRequest* request);
  // Requests for script objects, loaders and asfunction: calls. True when the request was
  // handed to the sandbox's rules, which free it.
  bool DoQueued(URLRequest* request);
  bool AwaitTrust(URLRequest* request, SecurityContext* context);
  // The answer on a queued request that waited for the sandbox: run it or tell the requester.
  static void TrustCallbackProc(SecurityCallbackData* record, bool granted);
  bool DoSingle(URLRequest* request, SecurityContext* context);
  // DoSingle, and a data load (XML, LoadVars) that could not start hears that it brought
  // nothing, as a refused one does.
  bool StartOrTellDataLoad(URLRequest* request, SecurityContext* context);
  void TellNothingLoaded(ScriptObject* object);
  // Performs one request; whether something was started (or, for printing, taken). The
  // stream security (may be null) is taken over. The request's fields say what and for
  // whom; a script object or clip loader that a load takes over is cleared in it.
  bool Perform(const char* url, URLRequest* request, UrlStreamSecurity* security);
  int32_t RequestPurpose(const URLRequest* request);
  SecurityContext* RequesterContext(URLRequest* request);
  void NotifyRefused(URLRequest* request);
  void RunAsFunction(URLRequest* request);
  // Clears the state flag that tells the host requests wait, once none does.
  void NoteEmpty();

  CorePlayer* player_;
  URLRequest* head_ = nullptr;
  URLRequest* tail_ = nullptr;
  int32_t perFrameCounts_[3] = {};
  RequestRules* rules_ = nullptr;
  SecurityCallbackData* pendingDecisions_ = nullptr;
};

#endif
