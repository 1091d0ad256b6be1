// The walk over the pictures a runner wrote (out/frame-NNNNN.png in a test folder) that follows
// a video file: each picture is matched against the reference decode, from the first that shows
// the video on. Shared by the runner's NetStream picture tests of files, downloads and streams.
#ifndef VIREO_TESTS_TOOLS_RUNNER_FOLLOWEDPICTURES_H
#define VIREO_TESTS_TOOLS_RUNNER_FOLLOWEDPICTURES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MediaReference.h"

namespace followedpictures {

// Picture `index` (from 1) that the runner wrote into the folder's out/, as RGB with its size;
// false when there is no such picture.
inline bool ReadPicture(const std::string& directory, int index, std::vector<uint8_t>* rgb, int* width, int* height) {
  char name[32];
  std::snprintf(name, sizeof name, "/out/frame-%05d.png", index);
  if (access((directory + name).c_str(), F_OK) != 0) return false;
  *rgb = mediareference::ReadPngRGB(directory + name, width, height);
  return true;
}

// What the walk saw: pictures showing the video, frames moved forward to, the last picture
// with the PSNR of its best match, and the best frames in order ("12 13 13 15 ").
struct Walk {
  int shown = 0;
  int distinct = 0;
  std::vector<uint8_t> last;
  double lastBest = 0;
  std::string seen;
};

// Every picture from the first that shows the video (a match at 30 dB or more; before it the
// stage shows through) matches a reference frame at 30 dB or more, and the video never goes
// back: a picture that best matches an earlier frame must match the latest one shown as well
// (a still scene repeats itself). `sampled` ranks the frames on sampled bytes and measures only
// the best in full. Pictures are 320 pixels wide.
inline void WalkPictures(const std::string& directory, const mediareference::Reference& reference, bool sampled,
                         Walk* walk) {
  int latest = -1;
  std::vector<uint8_t> picture;
  int width = 0;
  int height = 0;
  for (int frame = 1; frame < 1000 && ReadPicture(directory, frame, &picture, &width, &height); ++frame) {
    ASSERT_EQ(width, 320);
    const mediareference::Match m =
        sampled ? mediareference::BestMatchSampled(picture, reference) : mediareference::BestMatch(picture, reference);
    if (walk->shown == 0 && m.psnr < 30) continue;
    ++walk->shown;
    walk->seen += std::to_string(m.frame) + " ";
    EXPECT_GE(m.psnr, 30.0) << "picture " << frame << " (frame " << m.frame << ")";
    if (m.frame < latest) {
      EXPECT_GE(mediareference::Psnr(picture, reference.rgb[size_t(latest)]), 30.0)
          << "picture " << frame << " went back from frame " << latest << " to " << m.frame;
    } else {
      if (m.frame > latest) ++walk->distinct;
      latest = m.frame;
    }
    walk->last = picture;
    walk->lastBest = m.psnr;
  }
}

}  // namespace followedpictures

#endif
