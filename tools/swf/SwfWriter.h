// Everything the SWF writer offers, for tests that build movies.
#ifndef VIREO_TOOLS_SWF_SWFWRITER_H
#define VIREO_TOOLS_SWF_SWFWRITER_H

#include "swf/BitmapTags.h"
#include "swf/ButtonTags.h"
#include "swf/ControlTags.h"
#include "swf/ShapeTags.h"
#include "swf/ShapeWriter.h"
#include "swf/SoundTags.h"
#include "swf/SwfMovie.h"
#include "swf/SwfRecords.h"
#include "swf/SwfTag.h"
#include "swf/TextTags.h"

#endif
