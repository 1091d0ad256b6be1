// The fake host's out-of-line parts.
#include "support/FakeHost.h"
