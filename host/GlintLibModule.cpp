// Module entry of the host adapter. The framework glue and the stage instance come later;
// for now the module only names itself so the deliverable links against the engine.
extern "C" __attribute__((visibility("default"))) const char* IGlintLib_ModuleName() { return "IGlintLib"; }
