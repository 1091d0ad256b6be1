// Everything the SWF writer offers, for tests that build movies. A typical use:
//
//   swf::Shape square;
//   square.AddFill(swf::FillStyle::Solid({255, 0, 0})).Fill1(1).Rectangle(0, 0, 400, 400);
//   swf::Placement place;
//   place.depth = 1;
//   place.characterId = 1;
//   swf::SwfMovie movie(8, {0, 0, 5500, 4000});  // version, frame size {xmin, ymin, xmax, ymax}
//   movie.Add(swf::DefineShape(1, {0, 0, 400, 400}, square))
//       .Add(swf::PlaceObject2(place))
//       .Add(swf::ShowFrame());
//   swf::Bytes file = movie.Write(swf::Compression::Zlib);
//
// Builders throw std::out_of_range / std::invalid_argument for values their fields cannot
// hold; malformed input is written on purpose with RawTag, RawBytes, Tag::DeclareLength,
// Tag::Long and the SwfMovie::Force... overrides.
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
#include "swf/VideoTags.h"

#endif
