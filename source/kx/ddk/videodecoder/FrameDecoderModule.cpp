// Module entry of the video decoder module. The decoder factory comes later; for now the
// module only names itself so the deliverable builds.
extern "C" __attribute__((visibility("default"))) const char* IFrameDecoder_ModuleName() { return "IFrameDecoder"; }
