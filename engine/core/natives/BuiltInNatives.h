// The built-in classes and the host extension classes as the player sees them: the one
// NativeLibrary the platform's player installs.
#ifndef VIREO_CORE_NATIVES_BUILTINNATIVES_H
#define VIREO_CORE_NATIVES_BUILTINNATIVES_H

class NativeLibrary;

// The library has no state of its own: every player shares it.
NativeLibrary* BuiltInNatives();

#endif
