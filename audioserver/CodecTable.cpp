// The codecs the server offers, looked up by the tag a client selects.
#include "CodecOps.h"

namespace audiosrv {

const CodecEntry codec_table[] = {
    {kTagWmaPro, &kWmaProOps},
    {kTagCook, &kCookOps},
    {kTagAc3, &kAc3Ops},
    {0, nullptr},
};

const CodecEntry* findCodec(int32_t tag) {
  for (const CodecEntry* row = codec_table; row->ops != nullptr; ++row) {
    if (row->tag == tag) return row;
  }
  return nullptr;
}

}  // namespace audiosrv
