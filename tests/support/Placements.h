// Placement records (PlaceObject2) for the movies tests write, so that every test places and
// moves objects the same way:
//   NewPlacement(id, depth[, matrix[, cached]])  a character put on a depth; without a matrix it
//                                                stays where it was defined
//   MovedPlacement(depth, matrix)                the object on a depth moved
//   Place(id, depth[, tx[, name]])               the tag putting a character tx twips right of
//                                                the origin, with an instance name if given
//   Place(id, depth, matrix)                     the same with any matrix
//   Move(depth, tx) / Move(depth, matrix[, ratio])  the tags moving the object on a depth
#ifndef VIREO_TESTS_SUPPORT_PLACEMENTS_H
#define VIREO_TESTS_SUPPORT_PLACEMENTS_H

#include "swf/ControlTags.h"

#include <cstdint>
#include <optional>

inline swf::Placement NewPlacement(uint16_t id, uint16_t depth, std::optional<swf::Matrix> matrix = std::nullopt,
                                   bool cached = false) {
  swf::Placement p;
  p.depth = depth;
  p.characterId = id;
  p.matrix = matrix;
  if (cached) p.bitmapCache = 1;
  return p;
}

inline swf::Placement MovedPlacement(uint16_t depth, const swf::Matrix& matrix) {
  swf::Placement p;
  p.depth = depth;
  p.move = true;
  p.matrix = matrix;
  return p;
}

inline swf::Tag Place(uint16_t id, uint16_t depth, const swf::Matrix& matrix) {
  return swf::PlaceObject2(NewPlacement(id, depth, matrix));
}

inline swf::Tag Place(uint16_t id, uint16_t depth, int32_t tx = 0, const char* name = nullptr) {
  swf::Placement p = NewPlacement(id, depth, swf::Matrix::Translate(tx, 0));
  if (name) p.name = name;
  return swf::PlaceObject2(p);
}

inline swf::Tag Move(uint16_t depth, const swf::Matrix& matrix, std::optional<uint16_t> ratio = std::nullopt) {
  swf::Placement p = MovedPlacement(depth, matrix);
  p.ratio = ratio;
  return swf::PlaceObject2(p);
}

inline swf::Tag Move(uint16_t depth, int32_t tx) { return Move(depth, swf::Matrix::Translate(tx, 0)); }

#endif
