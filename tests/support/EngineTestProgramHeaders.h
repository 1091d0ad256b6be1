// What most tests of the engine and the tools include besides GoogleTest and the standard
// library: the player, script and movie-writing headers and the fake host, compiled once for
// those test programs (see TestProgramHeaders.h).
#ifndef VIREO_TESTS_SUPPORT_ENGINETESTPROGRAMHEADERS_H
#define VIREO_TESTS_SUPPORT_ENGINETESTPROGRAMHEADERS_H

#include "support/TestProgramHeaders.h"

#include "asm/ActionAsm.h"
#include "core/CorePlayer.h"
#include "core/ScriptPlayer.h"
#include "core/ScriptThread.h"
#include "platform/PlatformPlayer.h"
#include "public/ZI_Fncs.h"
#include "script/ScriptObject.h"
#include "support/FakeHost.h"
#include "support/PlayerHost.h"
#include "support/PlayerState.h"
#include "support/TestAllocator.h"
#include "swf/ControlTags.h"
#include "swf/SwfMovie.h"
#include "swf/SwfWriter.h"

#endif  // VIREO_TESTS_SUPPORT_ENGINETESTPROGRAMHEADERS_H
