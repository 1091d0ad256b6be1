// The H.264 decoder kit as its caller drives it: a handle with the caller's callbacks, NAL units
// handed one at a time, and decoded pictures written into frame buffers that the caller binds.
#ifndef VIREO_CODECS_AVCDECODERKIT_H
#define VIREO_CODECS_AVCDECODERKIT_H

#include <stdint.h>

enum AVCDec_Status {
  AVCDEC_FAIL = 0,
  AVCDEC_SUCCESS = 1,
  AVCDEC_PICTURE_OUTPUT_READY = 2,
  AVCDEC_PICTURE_READY = 3,
};

// A new picture size: the caller makes numBuffers frame buffers of sizeInMbs x 384 bytes.
typedef int32_t (*AVCActivateSPSProc)(void* userData, uint32_t sizeInMbs, uint32_t numBuffers);
// Answers the data of frame buffer `index` in *yuv; 1 on success.
typedef int32_t (*AVCBindFrameProc)(void* userData, int32_t index, uint8_t** yuv);
typedef void (*AVCUnbindFrameProc)(void* userData, int32_t index);
typedef void* (*AVCMallocProc)(void* userData, int32_t size, int32_t attribute);
typedef void (*AVCFreeProc)(void* userData, void* block);

struct AVCHandle {
  void* AVCObject;  // the kit's own state, made on first use
  void* userData;
  AVCActivateSPSProc CBAVC_ActivateSPS;
  AVCBindFrameProc CBAVC_BindFrame;
  AVCUnbindFrameProc CBAVC_UnbindFrame;
  AVCMallocProc CBAVC_Malloc;
  AVCFreeProc CBAVC_Free;
};

// A picture ready for output: the frame buffer it was written into and its size. A frame
// buffer holds Y, then U, then V at the picture's size rounded up to 16, with strides of that
// width and half of it; rows and columns past the picture repeat its last ones.
struct AVCFrameIO {
  int32_t index;
  int32_t pitch;
  int32_t width;   // rounded up to 16
  int32_t height;  // rounded up to 16
};

// nal_unit_type and nal_ref_idc of the NAL unit at the start of bitstream; 1 on success.
int32_t PVAVCDecGetNALType(const uint8_t* bitstream, int32_t size, int32_t* nalType, int32_t* nalRefIdc);
int32_t PVAVCDecSeqParamSet(AVCHandle* handle, const uint8_t* nal, int32_t size);
int32_t PVAVCDecPicParamSet(AVCHandle* handle, const uint8_t* nal, int32_t size);
int32_t PVAVCDecSEI(AVCHandle* handle, const uint8_t* nal, int32_t size);
// AVCDEC_PICTURE_OUTPUT_READY when a picture was written into a bound frame buffer.
int32_t PVAVCDecodeSlice(AVCHandle* handle, const uint8_t* nal, int32_t size);
// At the end of the stream: writes the next picture held back for reordering into a bound frame
// buffer (AVCDEC_PICTURE_OUTPUT_READY; PVAVCDecGetOutput then hands it out), answers
// AVCDEC_SUCCESS once none is left, and AVCDEC_FAIL for a damaged one (the next call goes on to
// the one after it). A slice decoded after a drain starts the stream anew.
int32_t PVAVCDecDrain(AVCHandle* handle);
// 1 with the picture that became ready since the last call, else 0.
int32_t PVAVCDecGetOutput(AVCHandle* handle, int32_t* index, int32_t* release, AVCFrameIO* output);
void PVAVCDecReset(AVCHandle* handle);
void PVAVCCleanUpDecoder(AVCHandle* handle);

#endif
