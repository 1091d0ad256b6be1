// The LocalConnection class's natives (native class 2200)
// and the player's side of the manager: the host's segment, the clock and the script calls.
#ifndef VIREO_CORE_NATIVES_LOCALCONNECTIONNATIVES_H
#define VIREO_CORE_NATIVES_LOCALCONNECTIONNATIVES_H

class NativeContext;
class LocalConnectionManager;
class NativeInfo;

class LocalConnectionNatives {
 public:
  // connect, send, close and domain on the script object (this).
  static void DispatchProc(NativeInfo* info);
  // The player's manager, made on first need (null without memory).
  static LocalConnectionManager* Manager(NativeContext* player);
  // Deletes the player's manager: its names leave the segment and it detaches. Runs while the
  // script state still exists.
  static void DeleteManager(NativeContext* player);
};

#endif
