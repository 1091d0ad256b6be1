// The device's vector fonts: the font movies the host hands over (SWF version 7, from a file
// or from memory), kept for the life of the player and never played, and the references by
// name that their font definitions register. Text falls back to these fonts when a movie
// brings none of its own.
#ifndef VIREO_CORE_DEVICEFONTS_H
#define VIREO_CORE_DEVICEFONTS_H

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
struct SCharacter;

// A device font the text engine named: the font definition and its font movie.
struct EmbeddedFontReference {
  EmbeddedFontReference* next;
  ScriptPlayer* movie;
  SCharacter* character;
  const char* name;  // not a copy; the first byte is not part of the name
};

class DeviceFonts {
 public:
  explicit DeviceFonts(CorePlayer* player) : player_(player) {}
  ~DeviceFonts() = default;

  // Adds a font movie; false, with nothing added, when the movie brings no fonts.
  bool AddVectorFontFile(const char* path);
  bool AddVectorFontData(const uint8_t* data, int32_t length);
  // Drops every font movie and reference.
  void DeleteAll();
  // Drops the references only (the movies stay).
  void ClearReferences();
  // Device fonts by reference: the name text is not copied and its first byte is not part of
  // the name. False when out of memory.
  bool AddReference(const char* name, SCharacter* character, ScriptPlayer* movie);
  // The font definition text falls back to; style bits 1 bold, 2 italic, 0x40 a selector
  // dropped on a second search. Null when there are no references.
  SCharacter* Find(const char* name, int styleFlags) const;
  // The first font movie and character id 1; false, with the outputs unchanged, without one.
  bool GetDefault(ScriptPlayer** movie, uint16_t* id) const;
  // The font movies in the order they were added (ScriptPlayer::nextFontMovie), and the
  // references in the order they were registered.
  ScriptPlayer* Movies() const { return movies_; }
  const EmbeddedFontReference* References() const { return references_; }

  DeviceFonts(const DeviceFonts&) = delete;
  DeviceFonts& operator=(const DeviceFonts&) = delete;

 private:
  ScriptPlayer* NewMovie();
  // A font movie that did not make it: the references its fonts registered go with it.
  void DeleteMovie(ScriptPlayer* movie);
  void AppendMovie(ScriptPlayer* movie);

  CorePlayer* player_;
  ScriptPlayer* movies_ = nullptr;
  EmbeddedFontReference* references_ = nullptr;
};

#endif
